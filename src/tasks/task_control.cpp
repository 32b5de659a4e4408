/*
 * Changes the state of tasks through their handles, finding them by id in the task map or by name
 * through their group. Single-task operations hold the task map shared, while group operations
 * hold the group map exclusively because they also change the group's status or remove it.
 * Resuming a group has a second stage, which moves its parked runs back to the queue.
 */
#include "tasks/task_control.hpp"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "tasks/task_events.hpp"
#include "tasks/task_groups.hpp"

namespace olvex::tasks {
namespace {

// A task without a group is never protected; otherwise the name of its group decides.
bool is_protected_task(const SharedTaskHandle& handle) {
  return handle->read([](const PTaskHandle& h) { return h.desc.task_group && is_protected_group(*h.desc.task_group); });
}

}  // namespace

void stop_task(TaskMonitor& monitor, std::uint32_t task_id) {
  std::shared_lock lock(monitor.tasks.mutex);
  auto it = monitor.tasks.tasks.find(task_id);
  if (it == monitor.tasks.tasks.end() || is_protected_task(it->second)) return;
  it->second->write([](PTaskHandle& h) { h.mark_stopped(); });
}

void resume_task(TaskMonitor& monitor, std::uint32_t task_id) {
  std::shared_lock lock(monitor.tasks.mutex);
  auto it = monitor.tasks.tasks.find(task_id);
  if (it == monitor.tasks.tasks.end()) return;
  it->second->write([](PTaskHandle& h) { h.mark_resumed(); });
}

void cancel_task(TaskMonitor& monitor, std::uint32_t task_id) {
  std::shared_lock lock(monitor.tasks.mutex);
  auto it = monitor.tasks.tasks.find(task_id);
  if (it == monitor.tasks.tasks.end() || is_protected_task(it->second)) return;
  it->second->write([](PTaskHandle& h) { h.mark_cancelled(); });
  // The task is marked first, so it is already Cancelled when its run is aborted. This call locks
  // the join-handle map while the task map is still held, so no code may take the two in the
  // opposite order.
  abort_task_run(monitor, task_id);
}

void stop_task_group(TaskMonitor& monitor, std::string_view name) {
  if (is_protected_group(name)) return;
  // Held until the event has been sent, so the host must not come back for the group map from
  // within its emit.
  std::unique_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  if (it == monitor.groups->groups.end()) return;
  it->second.status = PGroupStatus::Stopped;
  for (const auto& [id, handle] : it->second.tasks) {
    if (!is_active(handle->status())) continue;
    handle->write([](PTaskHandle& h) { h.mark_stopped(); });
  }
  (void)emit_group_event(*monitor.host(), name, PGroupStatus::Stopped);
}

void resume_task_group(TaskMonitor& monitor, std::string_view name) {
  if (is_protected_group(name)) return;
  {
    std::unique_lock lock(monitor.groups->mutex);
    auto it = monitor.groups->groups.find(std::string(name));
    if (it != monitor.groups->groups.end()) {
      // Set before the parked runs are queued again, so that a run asking is_group_stopped
      // afterwards is not told that the group is still stopped.
      it->second.status = PGroupStatus::Started;
      for (const auto& [id, handle] : it->second.tasks) {
        if (handle->status() != PTaskStatus::Stopped) continue;
        handle->write([](PTaskHandle& h) { h.mark_resumed(); });
      }
    }
  }
  std::vector<QueuedTaskRun> taken;
  {
    std::lock_guard lock(monitor.parked->mutex);
    auto& runs = monitor.parked->runs;
    std::deque<QueuedTaskRun> kept;
    // Splits the parked runs and keeps their order: with A1, B1, A2 parked and A resumed, A1 and
    // A2 are taken and B1 stays. Runs without a group stay too.
    for (auto& run : runs) {
      if (run.group && *run.group == name) {
        taken.push_back(std::move(run));
      } else {
        kept.push_back(std::move(run));
      }
    }
    runs = std::move(kept);
  }
  // Sent with neither the group map nor the parked list locked.
  for (auto& run : taken) monitor.queue->send(std::move(run));
  (void)emit_group_event(*monitor.host(), name, PGroupStatus::Started);
}

void delete_task_group(TaskMonitor& monitor, std::string_view name) {
  std::unique_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(std::string(name));
  if (it == monitor.groups->groups.end() || !is_finished(it->second.status)) return;
  monitor.groups->groups.erase(it);
}

}  // namespace olvex::tasks
