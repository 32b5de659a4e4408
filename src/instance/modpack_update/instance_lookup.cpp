/*
 * Answers two questions about an instance id from managed state: which record belongs to it, and
 * whether its game runs. The lookup tries the shared map first, then scans the configured
 * directories one after the other and stops at the first match. Each lock lives in a block of its
 * own, so neither is held while the coroutine is suspended in a scan.
 */
#include "instance/modpack_update/instance_lookup.hpp"

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::modpack_update {

boost::asio::awaitable<utils::Result<Instance, utils::OlvexError>> instance_by_id(shell::AppHandle app,
                                                                                  std::string instance_id) {
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(olvex_message(map.error())));
    auto found = (*map)->find(instance_id);
    if (found != (*map)->end()) co_return found->second;
  }
  // Filled with a copy, because the scans below suspend after the configuration lock is gone.
  std::vector<launcher_config::GameDirectory> directories;
  {
    auto config = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(olvex_message(config.error())));
    directories = (*config)->local_game_directories;
  }
  for (launcher_config::GameDirectory& directory : directories) {
    auto scanned = co_await helpers::instance_scan_recovery(app, std::move(directory), false);
    // A directory whose scan fails is passed over, so it cannot hide an instance in a later one.
    if (!scanned) continue;
    for (Instance& instance : *scanned) {
      if (instance.id == instance_id) co_return std::move(instance);
    }
  }
  co_return utils::fail(utils::OlvexError(olvex_message(InstanceError::InstanceNotFoundById)));
}

utils::Result<void, utils::OlvexError> ensure_instance_not_running(const shell::AppHandle& app,
                                                                   std::string_view instance_id) {
  const auto* check = app.try_state<RunningGameCheck>();
  // An empty std::function would throw when called, so it counts as not running, like a missing
  // check.
  if (check != nullptr && check->is_running && check->is_running(app, instance_id)) {
    return utils::fail(utils::OlvexError(olvex_message(InstanceError::ModpackUpdateRunning)));
  }
  return utils::ok;
}

}  // namespace olvex::instance::modpack_update
