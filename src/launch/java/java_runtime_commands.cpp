/*
 * Makes the Java download callable by name through the command registry and hooks up the action
 * that finishes a runtime.
 */
#include "launch/java/java_runtime_commands.hpp"

#include <string>
#include <utility>

#include "launch/java/runtime_download.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launch::java {
namespace {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_mojang_java_command(shell::CommandContext& ctx,
                                                                                           std::string version) {
  co_return co_await download_mojang_java(ctx.app, std::move(version));
}

}  // namespace

void register_java_runtime_commands(shell::CommandRegistry& commands) {
  // Hooked up at registration, not by a download, so groups begun in an earlier run are covered
  // too.
  register_runtime_finish_action();
  commands.add("download_mojang_java", &download_mojang_java_command);
}

}  // namespace olvex::launch::java
