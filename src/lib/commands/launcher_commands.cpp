/*
 * Fills one registry by passing it by reference through the register functions of the launcher's
 * modules, then hands it to the dispatcher. The first step consumes the utility sources; the
 * others need only the registry, apart from a few that are also given a function or an access
 * object from another module. The finished registry is checked against the command table before a
 * dispatcher exists, so a mismatch surfaces at creation and not at the first call.
 */
#include "lib/commands/launcher_commands.hpp"

#include "accelerator/acceleration_commands.hpp"
#include "accelerator/ipv6/ipv6_commands.hpp"
#include "account/commands/vkelm_commands.hpp"
#include "account/commands/vkelm_content_commands.hpp"
#include "account/helpers/vkelm/vkelm_publish_access.hpp"
#include "account/login_commands.hpp"
#include "account/offline_commands.hpp"
#include "account/player_commands.hpp"
#include "discover/commands/discover_commands.hpp"
#include "instance/commands/instance_command_registration.hpp"
#include "instance/commands/instance_creation.hpp"
#include "instance/commands/instance_file_commands.hpp"
#include "instance/commands/instance_content_commands.hpp"
#include "instance/commands/local_mod_commands.hpp"
#include "instance/helpers/loader/loader_commands.hpp"
#include "instance/modpack_publish/commands/publish_commands.hpp"
#include "instance/modpack_publish/commands/publish_job_commands.hpp"
#include "instance/version/version_commands.hpp"
#include "launch/commands/inspection_commands.hpp"
#include "launch/java/java_runtime_commands.hpp"
#include "launch/launch_steps.hpp"
#include "launcher_config/background_commands.hpp"
#include "launcher_config/config_command_registration.hpp"
#include "launcher_config/java/java_commands.hpp"
#include "launcher_update/launcher_update_commands.hpp"
#include "mc-server-status/server_status.hpp"
#include "lib/settings/settings_commands.hpp"
#include "lib/tray_popup.hpp"
#include "resource/commands/modpack_export_command.hpp"
#include "resource/commands/modpack_optional_files_command.hpp"
#include "resource/commands/resource_commands.hpp"
#include "resource/helpers/loader_meta/loader_meta_commands.hpp"
#include "tasks/register_task_commands.hpp"

namespace olvex::lib {

// The order of the calls below does not decide which handler answers a command: the dispatcher
// looks up table rows by name. A name added by two modules does not override the earlier one; it
// makes creation of the dispatcher fail.
shell::CommandRegistry launcher_command_registry(UtilitySources sources) {
  shell::CommandRegistry commands;
  // The sources are moved from here, so nothing further down may read them.
  register_utility_commands(commands, std::move(sources));
  register_tray_commands(commands);
  launcher_config::register_launcher_config_commands(commands);
  launcher_config::java::register_java_list_commands(commands);
  tasks::register_task_commands(commands);
  launcher_update::register_launcher_update_commands(commands);
  instance::version::register_game_version_commands(commands);
  instance::helpers::loader::register_loader_commands(commands);
  instance::commands::register_instance_commands(commands);
  instance::commands::register_instance_creation_commands(commands);
  instance::commands::register_instance_file_commands(commands);
  // The server status query is passed in as a function, so the content commands are tied to that
  // module here.
  instance::commands::register_instance_content_commands(commands, &mc_server_status::query_status);
  instance::commands::register_local_mod_commands(commands);
  launch::java::register_java_runtime_commands(commands);
  launch::register_launch_steps(commands);
  launch::register_inspection_commands(commands);
  account::register_player_commands(commands);
  account::register_login_commands(commands);
  account::register_offline_commands(commands);
  account::commands::register_vkelm_commands(commands);
  // The preparation and job commands each get the result of their own call for publisher access.
  instance::modpack_publish::commands::register_publish_preparation_commands(
      commands, account::helpers::vkelm::vkelm_publisher_access());
  instance::modpack_publish::commands::register_publish_job_commands(
      commands, account::helpers::vkelm::vkelm_publisher_access());
  account::commands::register_vkelm_content_commands(commands);
  resource::helpers::loader_meta::register_loader_meta_commands(commands);
  resource::commands::register_resource_commands(commands);
  resource::commands::register_modpack_export_commands(commands);
  resource::commands::register_modpack_file_commands(commands);
  discover::commands::register_discover_commands(commands);
  accelerator::register_acceleration_commands(commands);
  accelerator::ipv6::register_ipv6_commands(commands);
  launcher_config::register_background_commands(commands);
  settings::register_settings_commands(commands);
  // The registry must be complete at this point: the dispatcher moves it in and keeps pointers to
  // its entries.
  return commands;
}

// On failure the caller gets a single text with one indented line per problem, for example that
// `delete_file` is registered more than once, and no dispatcher. A table row without a handler is
// not a problem here.
utils::Result<std::shared_ptr<Dispatcher>, std::string> launcher_dispatcher(UtilitySources sources) {
  return Dispatcher::create(launcher_command_registry(std::move(sources)));
}

}  // namespace olvex::lib
