#pragma once
// TaskMonitor: the process-wide registry and scheduler of progressive tasks. It holds every
// task's progress handle, the task groups, the transient tasks, the abort handles of the
// runtime tasks that run downloads, the queue of runs waiting to start, the runs parked while
// their group is stopped, the semaphore that bounds how many downloads run at once, the
// optional speed limiter that all downloads share, and the counter that hands out task ids.
//
// Built once at set-up and kept, pinned, in the managed state for the whole run.
//
// Locks are blocking and held briefly, never across a wait. Whoever holds more than one takes
// them in this order: the group map, the task map, the join-handle map, then one task's
// handle; nobody takes a map while holding a handle.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "runtime/join_handle.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/speed_limiter.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/run_queue.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_host.hpp"
#include "tasks/task_status.hpp"
#include "tasks/transient_task.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::tasks {

struct TaskGroup {
  // The instance id of a modpack update job's group; absent for every other group.
  std::optional<std::string> owner;
  // The group's tasks that have not yet run to their end.
  std::map<std::uint32_t, SharedTaskHandle> tasks;
  PGroupStatus status = PGroupStatus::Started;
};

struct GroupMap {
  std::shared_mutex mutex;
  std::map<std::string, TaskGroup> groups;
};

struct TaskMap {
  std::shared_mutex mutex;
  std::map<std::uint32_t, SharedTaskHandle> tasks;

  SharedTaskHandle find(std::uint32_t id) {
    std::shared_lock lock(mutex);
    auto it = tasks.find(id);
    return it == tasks.end() ? nullptr : it->second;
  }
};

struct TransientTaskMap {
  std::shared_mutex mutex;
  std::map<std::uint32_t, THandle> tasks;
};

struct JoinHandleMap {
  std::mutex mutex;
  std::map<std::uint32_t, runtime::AbortHandle> handles;
};

struct ParkedRuns {
  std::mutex mutex;
  std::deque<QueuedTaskRun> runs;
};

// The download concurrency the settings ask for: the processor count when automatic, else the
// configured count. A count of 0 would never start a download and is taken as 1; a count beyond
// what a semaphore holds is cut to that.
std::size_t task_concurrency(const TransmissionSettings& settings);
// The same from the host's current settings; 8 when they cannot be read.
std::size_t task_concurrency_from_config(TaskHost& host);
// The shared limit in bytes per second, or none: no limit when it is off, and none either for a
// limit of 0 (which would stall every download). Values too large for the rate are capped.
std::optional<std::uint64_t> speed_limit_bytes_per_second(const TransmissionSettings& settings);

class TaskMonitor {
 public:
  // Reads the settings once: a change of the concurrency or of the speed limit takes effect at
  // the next start. The host must outlive the monitor (its clock and sleeper drive the limiter).
  TaskMonitor(std::shared_ptr<TaskHost> host, std::shared_ptr<DownloadRunner> runner, runtime::Runtime& runtime);
  TaskMonitor(const TaskMonitor&) = delete;
  TaskMonitor& operator=(const TaskMonitor&) = delete;

  // The next task id: 0 first after every start, then counting up by one (wrapping after
  // 4294967295). Scheduled tasks, job stages and transient tasks share it.
  std::uint32_t draw_task_id() noexcept { return next_id_.fetch_add(1, std::memory_order_relaxed); }
  // The id the next draw gives.
  std::uint32_t peek_task_id() const noexcept { return next_id_.load(std::memory_order_relaxed); }
  // Moves the counter so that no id up to `id` is handed out again.
  void reserve_task_ids_through(std::uint32_t id) noexcept;

  const std::shared_ptr<TaskHost>& host() const noexcept { return host_; }
  DownloadRunner& runner() const noexcept { return *runner_; }
  const std::shared_ptr<DownloadRunner>& shared_runner() const noexcept { return runner_; }
  runtime::Runtime& runtime() const noexcept { return *runtime_; }

  // Whether a registered download is Waiting or InProgress: the map's read lock, then each
  // task's read lock in turn; stopped, ended and upload tasks do not count. Changes nothing.
  bool has_active_download_tasks();

  TaskMap tasks;
  TransientTaskMap transient_tasks;
  std::shared_ptr<GroupMap> groups = std::make_shared<GroupMap>();
  std::shared_ptr<JoinHandleMap> join_handles = std::make_shared<JoinHandleMap>();
  std::shared_ptr<runtime::Semaphore> download_semaphore;
  std::shared_ptr<RunQueue> queue = std::make_shared<RunQueue>();
  std::shared_ptr<ParkedRuns> parked = std::make_shared<ParkedRuns>();
  std::optional<runtime::SpeedLimiter> speed_limiter;

 private:
  std::shared_ptr<TaskHost> host_;
  std::shared_ptr<DownloadRunner> runner_;
  runtime::Runtime* runtime_;
  std::atomic<std::uint32_t> next_id_{0};
};

}  // namespace olvex::tasks
