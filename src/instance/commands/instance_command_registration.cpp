#include "instance/commands/instance_command_registration.hpp"

#include <utility>

#include "instance/commands/instance_config_commands.hpp"
#include "instance/commands/instance_folder_check.hpp"
#include "instance/commands/instance_list.hpp"
#include "instance/commands/instance_rename_delete.hpp"
#include "instance/modpack_update/commands/apply_command.hpp"
#include "instance/modpack_update/commands/change_commands.hpp"
#include "instance/modpack_update/commands/conflict_file_reveal.hpp"
#include "instance/modpack_update/commands/file_diff_command.hpp"
#include "instance/modpack_update/commands/install_commands.hpp"
#include "instance/modpack_update/commands/install_discard.hpp"
#include "instance/modpack_update/commands/install_job_list.hpp"
#include "instance/modpack_update/commands/local_archive_commands.hpp"
#include "instance/modpack_update/commands/memory_suggestion_commands.hpp"
#include "instance/modpack_update/commands/modpack_link_commands.hpp"
#include "instance/modpack_update/commands/prepare_command.hpp"
#include "instance/modpack_update/commands/recovery_commands.hpp"
#include "instance/modpack_update/commands/update_check_command.hpp"
#include "instance/modpack_update/commands/update_notice_commands.hpp"
#include "shell/command_registry.hpp"
#include "utils/json/value.hpp"

namespace olvex::launcher_config {
OLVEX_COMMAND_ARG_TYPE(GameDirectory, "GameDirectory")
}
namespace olvex::instance {
OLVEX_COMMAND_ARG_TYPE(InstanceSubdirType, "InstanceSubdirType")
}

namespace olvex::instance::commands {
namespace {

using Result = utils::Result<void, utils::OlvexError>;

boost::asio::awaitable<utils::Result<std::vector<InstanceSummary>, utils::OlvexError>> list_command(
    shell::CommandContext& ctx) {
  co_return co_await retrieve_instance_list(ctx.app);
}

boost::asio::awaitable<Result> update_command(shell::CommandContext& ctx, std::string instance_id,
                                              std::string key_path, std::string value) {
  co_return co_await update_instance_config(ctx.app, std::move(instance_id), std::move(key_path), std::move(value));
}

boost::asio::awaitable<Result> restore_command(shell::CommandContext& ctx, std::string instance_id) {
  co_return co_await restore_instance_game_config(ctx.app, std::move(instance_id));
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> rename_command(shell::CommandContext& ctx,
                                                                                    std::string instance_id,
                                                                                    std::string new_name) {
  co_return co_await rename_instance(ctx.app, std::move(instance_id), std::move(new_name));
}

boost::asio::awaitable<Result> delete_command(shell::CommandContext& ctx, std::string instance_id,
                                              shell::Channel on_progress) {
  ProgressChannel progress = [channel = std::move(on_progress)](const std::string& message) {
    auto value = json::parse(message);
    if (value) channel.send(std::move(*value));
  };
  co_return co_await delete_instance(ctx.app, std::move(instance_id), std::move(progress));
}

}  // namespace

void register_instance_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_instance_list", &list_command);
  commands.add("update_instance_config", &update_command);
  commands.add("restore_instance_game_config", &restore_command);
  commands.add("retrieve_instance_game_config", [](shell::CommandContext& ctx, std::string instance_id) {
    return retrieve_instance_game_config(ctx.app, instance_id);
  });
  commands.add("retrieve_instance_subdir_path",
               [](shell::CommandContext& ctx, std::string instance_id, InstanceSubdirType dir_type) {
                 return retrieve_instance_subdir_path(ctx.app, instance_id, dir_type);
               });
  commands.add("check_instance_folder", [](launcher_config::GameDirectory directory, std::string folder) {
    return check_instance_folder(directory, folder);
  });
  commands.add("rename_instance", &rename_command);
  commands.add("delete_instance", &delete_command);
  commands.add("recover_modpack_update", [](shell::CommandContext& ctx, std::string id) { return modpack_update::commands::recover_modpack_update(ctx.app, std::move(id)); });
  commands.add("rollback_modpack_update", [](shell::CommandContext& ctx, std::string id) { return modpack_update::commands::rollback_modpack_update(ctx.app, std::move(id)); });
  modpack_update::commands::register_change_commands(commands);
  modpack_update::commands::register_conflict_file_reveal_command(commands);
  modpack_update::commands::register_memory_suggestion_commands(commands);
  modpack_update::commands::register_file_diff_command(commands);
  modpack_update::commands::register_campus_install_commands(commands);
  modpack_update::commands::register_install_job_list_commands(commands);
  modpack_update::commands::register_install_discard_command(commands);
  modpack_update::commands::register_local_archive_commands(commands);
  modpack_update::commands::register_modpack_link_commands(commands);
  modpack_update::commands::register_update_check_command(commands);
  modpack_update::commands::register_update_notice_commands(commands);
  modpack_update::commands::register_prepare_commands(commands);
  modpack_update::commands::register_apply_command(commands);
}

}  // namespace olvex::instance::commands
