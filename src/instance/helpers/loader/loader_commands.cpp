/*
 * Binds four loader operations to the names under which the shell can call them. Each wrapper is a
 * coroutine that takes the command context and its own copies of the arguments, passes on
 * `ctx.app`, awaits the matching loader function and returns its result unchanged. Nothing is
 * checked, locked or logged here, so the rules on status and order belong to the awaited
 * functions.
 */
#include "instance/helpers/loader/loader_commands.hpp"

#include "instance/helpers/loader/loader_change.hpp"
#include "instance/helpers/loader/loader_lifecycle_steps.hpp"
#include "instance/helpers/loader/mod_loader_install.hpp"
#include "shell/command_registry.hpp"

namespace olvex::instance::helpers::loader {

OLVEX_COMMAND_ARG_TYPE(ModLoaderResourceInfo, "ModLoaderResourceInfo")

namespace {

// The strings come by value so that the coroutine frame owns them across the wait; `ctx` is only a
// reference and must still be alive when the body starts to run.
boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> prepare_command(shell::CommandContext& ctx,
                                                                              std::string instance_id,
                                                                              std::string component) {
  co_return co_await prepare_mod_loader_install(ctx.app, std::move(instance_id), std::move(component));
}

boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> finish_command(shell::CommandContext& ctx,
                                                                             std::string instance_id) {
  co_return co_await mod_loader_install_body(ctx.app, std::move(instance_id));
}

boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> check_change_command(shell::CommandContext& ctx,
                                                                                   std::string instance_id) {
  co_return co_await check_change_mod_loader_availablity(ctx.app, std::move(instance_id));
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> change_command(shell::CommandContext& ctx,
                                                                             std::string instance_id,
                                                                             ModLoaderResourceInfo new_mod_loader,
                                                                             std::optional<bool> install_fabric_api) {
  // The optional is passed on as it came, so an absent choice stays distinct from an explicit
  // false.
  co_return co_await change_mod_loader(ctx.app, std::move(instance_id), std::move(new_mod_loader), install_fabric_api);
}

}  // namespace

void register_loader_commands(shell::CommandRegistry& commands) {
  // Callers find a command by this exact text, so a changed name has to change with them.
  commands.add("prepare_mod_loader_install", &prepare_command);
  commands.add("finish_mod_loader_install", &finish_command);
  commands.add("check_change_mod_loader_availablity", &check_change_command);
  commands.add("change_mod_loader", &change_command);
}

}  // namespace olvex::instance::helpers::loader
