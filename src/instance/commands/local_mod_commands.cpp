/*
 * Binds the names the pages call to the functions that do the work. The two coroutine handlers
 * take what those functions need from the command context: the app for the listing, the task
 * monitor and the resolved mods folder for the updates. Toggling needs no context, so a plain
 * lambda forwards its arguments.
 */
#include "instance/commands/local_mod_commands.hpp"

#include <boost/asio/awaitable.hpp>

#include "instance/commands/mod_update.hpp"
#include "instance/helpers/mods/local_mod_info.hpp"
#include "instance/helpers/paths.hpp"
#include "shell/command_registry.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::instance::commands {
OLVEX_COMMAND_ARG_TYPE(ModUpdateQuery, "ModUpdateQuery")

// local_mod_list.cpp
boost::asio::awaitable<utils::Result<std::vector<helpers::mods::LocalModInfo>, utils::OlvexError>>
retrieve_local_mod_list(const shell::AppHandle& app, std::string instance_id);

namespace {

boost::asio::awaitable<utils::Result<std::vector<helpers::mods::LocalModInfo>, utils::OlvexError>>
retrieve_local_mod_list_command(shell::CommandContext& ctx, std::string instance_id) {
  co_return co_await retrieve_local_mod_list(ctx.app, std::move(instance_id));
}

// An empty request and an instance whose mods folder cannot be resolved both answer ok, so success
// does not prove that a download was queued. update_mods is an ordinary call: its checks and
// renames run to the end within this coroutine without suspending it.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> update_mods_command(shell::CommandContext& ctx,
                                                                                  std::string instance_id,
                                                                                  std::vector<ModUpdateQuery> queries) {
  if (queries.empty()) co_return utils::ok;
  const auto mods = get_instance_subdir_path_by_id(ctx.app, instance_id, InstanceSubdirType::Mods);
  if (!mods) co_return utils::ok;
  co_return update_mods(ctx.app.state<tasks::TaskMonitor>(), *mods, queries);
}

}  // namespace

void register_local_mod_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_local_mod_list", &retrieve_local_mod_list_command);
  commands.add("update_mods", &update_mods_command);
  commands.add("toggle_mod_by_extension",
               [](shell::CommandContext&, std::filesystem::path file_path, bool enable) -> utils::Result<void, utils::OlvexError> {
                 return toggle_mod_by_extension(file_path, enable);
               });
}

}  // namespace olvex::instance::commands
