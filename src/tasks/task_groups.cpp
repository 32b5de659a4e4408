/*
 * Lists the monitor's groups and tasks, answers whether a group is stopped, and ends groups. The
 * listings copy descriptors under a shared lock, so callers can use the result without holding it.
 * A group ends in one of two ways: finishing keeps it in the map as Completed, while cancelling
 * takes it out and aborts the runs of its tasks.
 */
#include "tasks/task_groups.hpp"

#include <mutex>
#include <shared_mutex>

#include "tasks/task_events.hpp"

namespace olvex::tasks {

// Only the start of the name counts: "modpack-update?x" is protected, "my-modpack-update?x" is
// not.
bool is_protected_group(std::string_view name) noexcept {
  return name.starts_with(kModpackInstallPrefix) || name.starts_with(kModpackUpdatePrefix);
}

PDesc task_desc_snapshot(const SharedTaskHandle& handle) { return handle->snapshot(); }

std::vector<PGroupDesc> list_task_groups(TaskMonitor& monitor) {
  std::vector<PGroupDesc> out;
  std::shared_lock lock(monitor.groups->mutex);
  out.reserve(monitor.groups->groups.size());
  for (const auto& [name, group] : monitor.groups->groups) {
    PGroupDesc desc{name, {}, group.status};
    desc.task_descs.reserve(group.tasks.size());
    // The lock fixes which tasks are in the group, not their state: a single task can be stopped
    // between two snapshots.
    for (const auto& [id, handle] : group.tasks) desc.task_descs.push_back(task_desc_snapshot(handle));
    out.push_back(std::move(desc));
  }
  return out;
}

std::vector<PDesc> list_task_descs(TaskMonitor& monitor) {
  std::vector<PDesc> out;
  std::shared_lock lock(monitor.tasks.mutex);
  out.reserve(monitor.tasks.tasks.size());
  for (const auto& [id, handle] : monitor.tasks.tasks) out.push_back(task_desc_snapshot(handle));
  return out;
}

bool is_group_stopped(TaskMonitor& monitor, std::string_view name) {
  std::shared_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  // An unknown group counts as not stopped.
  return it != monitor.groups->groups.end() && it->second.status == PGroupStatus::Stopped;
}

void mark_group_finished(TaskMonitor& monitor, std::string_view name) {
  std::unique_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  if (it == monitor.groups->groups.end()) return;
  TaskGroup& group = it->second;
  // A group that is Stopped or still has tasks is left as it is, and a second call finds Completed
  // and sends no second event.
  if (!group.tasks.empty() || group.status != PGroupStatus::Started) return;
  group.status = PGroupStatus::Completed;
  (void)emit_group_event(*monitor.host(), name, PGroupStatus::Completed);
}

void abort_task_run(TaskMonitor& monitor, std::uint32_t task_id) {
  // Moved out of the map so that abort() runs after the lock is released. Since the entry is
  // erased, a later call for the same id does nothing.
  runtime::AbortHandle handle;
  {
    std::lock_guard lock(monitor.join_handles->mutex);
    auto it = monitor.join_handles->handles.find(task_id);
    if (it == monitor.join_handles->handles.end()) return;
    handle = std::move(it->second);
    monitor.join_handles->handles.erase(it);
  }
  handle.abort();
}

void cancel_task_group(TaskMonitor& monitor, std::string_view name) {
  if (is_protected_group(name)) return;
  std::unique_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  if (it == monitor.groups->groups.end()) return;
  // Moved out before the erase, which would otherwise destroy the handles that the loop below
  // needs.
  TaskGroup group = std::move(it->second);
  monitor.groups->groups.erase(it);
  for (const auto& [id, handle] : group.tasks) {
    handle->write([](PTaskHandle& h) { h.mark_cancelled(); });
    abort_task_run(monitor, id);
  }
  (void)emit_group_event(*monitor.host(), name, PGroupStatus::Cancelled);
}

}  // namespace olvex::tasks
