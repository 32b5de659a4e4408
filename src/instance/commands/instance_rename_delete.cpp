#include "instance/commands/instance_rename_delete.hpp"

#include <optional>
#include <utility>

#include "instance/commands/instance_list.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/models/instance_save_lock.hpp"
#include "launcher_config/config_events.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/blocking_pool.hpp"
#include "shell/app_handle.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;

utils::OlvexError code(InstanceError error) { return utils::OlvexError(olvex_message(error)); }

struct RenameTarget {
  Instance record;
  bool mapped = false;
};

}  // namespace

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> rename_instance(shell::AppHandle app,
                                                                                     std::string instance_id,
                                                                                     std::string new_name) {
  const std::string label(utils::trim_unicode_white_space(new_name));
  // Found before the instance's save turn is taken: the scan of pending installs takes the loader
  // lock, which comes before the turn.
  std::optional<RenameTarget> target;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    if (auto found = (*map)->find(instance_id); found != (*map)->end()) target = RenameTarget{found->second, true};
  }
  if (!target) {
    auto pending_scan = instance_install_in_progress(app);
    InstanceMap pending = co_await std::move(pending_scan);
    if (auto found = pending.find(instance_id); found != pending.end()) {
      target = RenameTarget{std::move(found->second), false};
    }
  }
  if (!target) co_return utils::fail(code(InstanceError::InstanceNotFoundById));

  // The turn also covers the map's change, so the settings commands of this instance, which
  // copy the saved record into the map, cannot put the old label back there.
  const InstanceSaveTurn turn = co_await lock_instance_save(instance_id);
  InstanceChange relabel = [label](Instance& record) { record.display_name = label; };
  const std::string folder_name = target->record.name;
  auto written = co_await modify_instance_config(turn, std::move(target->record), std::move(relabel));
  if (!written) co_return utils::fail(code(InstanceError::FileCreationFailed));

  if (target->mapped) {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    if (auto found = (*map)->find(instance_id); found != (*map)->end()) found->second.display_name = label;
  }
  co_return label.empty() ? folder_name : label;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> delete_instance(shell::AppHandle app,
                                                                              std::string instance_id,
                                                                              ProgressChannel progress) {
  fs::path version_path;
  {
    auto map = app.state<ManagedInstanceMap>().lock();
    if (!map) co_return utils::fail(utils::OlvexError(map.error()));
    auto found = (*map)->find(instance_id);
    if (found == (*map)->end()) co_return utils::fail(code(InstanceError::InstanceNotFoundById));
    version_path = found->second.version_path;
  }
  auto job = [app, instance_id, version_path, progress = std::move(progress)]() {
    launcher_config::AppEventSink events(app);
    RemovalContext context{app.state<ManagedInstanceMap>(),
                           app.state<launcher_config::ManagedLauncherConfig>(),
                           events,
                           launcher_config::get_launcher_config_path(app),
                           {},
                           {}};
    return remove_instance_with_progress(context, instance_id, version_path, progress);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::commands
