#include "launch/java/java_runtime_commands.hpp"

#include <string>
#include <utility>

#include "launch/java/app_game_version_order.hpp"
#include "launch/java/runtime_download.hpp"
#include "launch/java/suitable_jre.hpp"
#include "platform/platform_profile.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launch::java {
namespace {

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_mojang_java_command(shell::CommandContext& ctx,
                                                                                           std::string version) {
  co_return co_await download_mojang_java(ctx.app, std::move(version));
}

boost::asio::awaitable<utils::Result<JavaInfo, utils::OlvexError>> select_suitable_jre_command(
    shell::CommandContext& ctx, std::string instance_id) {
  AppGameVersionOrder order(ctx.app);
  auto selecting = select_suitable_jre(ctx.app, std::move(instance_id), order, platform::current_profile().platform_text());
  co_return co_await std::move(selecting);
}

}  // namespace

void register_java_runtime_commands(shell::CommandRegistry& commands) {
  register_runtime_finish_action();
  commands.add("download_mojang_java", &download_mojang_java_command);
  commands.add("select_suitable_jre", &select_suitable_jre_command);
}

}  // namespace olvex::launch::java
