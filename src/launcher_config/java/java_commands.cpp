/*
 * Exposes the Java list and the check of a single path as coroutine commands. Slow work is awaited
 * first; shared state is locked afterwards and briefly.
 */
#include "launcher_config/java/java_commands.hpp"

#include <utility>

#include "runtime/blocking_pool.hpp"
#include "shell/command_registry.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::launcher_config::java {

boost::asio::awaitable<utils::Result<JavaList, utils::OlvexError>> retrieve_java_list(shell::AppHandle app) {
  co_await refresh_java_list(app);
  // Locked after the await, so the mutex is never held while the coroutine is suspended.
  auto locked = app.state<ManagedJavaList>().lock();
  if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
  JavaList copy = **locked;
  co_return copy;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> validate_java(std::string java_path) {
  // The job owns its path, because it runs on another thread and must not refer to this
  // coroutine's parameter.
  auto job = [path = std::move(java_path)] { return java_version_learnable(path); };
  const bool learnable = co_await runtime::run_blocking_or(std::move(job), false);
  if (!learnable) co_return utils::fail(utils::OlvexError(utils::LauncherConfigError::JavaExecInvalid));
  co_return utils::ok;
}

void register_java_list_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_java_list",
               [](shell::CommandContext& ctx) -> boost::asio::awaitable<utils::Result<JavaList, utils::OlvexError>> {
                 // The handle goes into the coroutine by value, so its frame keeps no reference to
                 // ctx.
                 return retrieve_java_list(ctx.app);
               });
  commands.add("validate_java", &validate_java);
}

}  // namespace olvex::launcher_config::java
