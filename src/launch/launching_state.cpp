/*
 * Decides whether a launch may enter the queue, by looking for a modpack operation on the same
 * instance in two places: the lock on its version folder and the task monitor's groups.
 */
#include "launch/launching_state.hpp"

#include <shared_mutex>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::launch {
namespace {

bool update_group_running(tasks::TaskMonitor& monitor, const std::string& instance_id) {
  std::shared_lock lock(monitor.groups->mutex);
  for (const auto& [name, group] : monitor.groups->groups) {
    // A group must have the update prefix and be unfinished before its owner counts, so a
    // completed update does not block a launch.
    if (!name.starts_with(tasks::kModpackUpdatePrefix) || tasks::is_finished(group.status)) continue;
    if (group.owner == instance_id) return true;
  }
  return false;
}

}  // namespace

utils::Result<void, utils::OlvexError> admit_launching_state(LaunchingQueue& queue, tasks::TaskMonitor& monitor,
                                                             LaunchingState state) {
  // Refers into `state`, so it must not be used once the entry has been moved into the queue.
  const instance::Instance& target = state.selected_instance;
  if (instance::modpack_update::is_instance_locked_for_update(target.version_path) ||
      update_group_running(monitor, target.id)) {
    return utils::fail(utils::OlvexError(instance::InstanceError::ModpackUpdateBusy));
  }
  queue.push_back(std::move(state));
  return utils::ok;
}

}  // namespace olvex::launch
