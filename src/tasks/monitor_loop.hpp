#pragma once
// The task monitor loop: the one consumer of the monitor's queue. At start it takes back the
// downloads that a previous run left unfinished (their descriptor files), then it takes runs
// off the queue in order for as long as the process lives: it drops the runs of cancelled
// tasks, parks those of stopped groups, waits for a download permit and starts each remaining
// run as a runtime task of its own, which keeps the permit until the run is over and then
// brings the task's group up to date.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "runtime/semaphore.hpp"
#include "tasks/run_queue.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::tasks {

// Never returns (unless its runtime task is aborted).
boost::asio::awaitable<void> task_monitor_loop(TaskMonitor& monitor);

// The reload: every "task-{id}.json" in the download cache folder whose task was still Waiting
// or InProgress is registered again as Waiting, announced (Created, and Started for its group)
// and queued. Ended, stopped and job-step tasks stay as they are. The id counter moves past
// every descriptor found, so no id of a previous run is handed out again. Unreadable files are
// logged and skipped, and so are downloads whose destination a page could not ask for (their
// files stay). Answers how many tasks were queued.
std::size_t reload_task_descriptors(TaskMonitor& monitor);

// Takes one run off the queue and dispatches it (drop, park or start). The loop repeats it.
boost::asio::awaitable<void> dispatch_next_run(TaskMonitor& monitor);

// The runtime task of one started run. `finished` (guarded by the join-handle map's lock) is set
// when it leaves its entry, so the loop does not record one for a run already gone. When its
// task was the last of its group, the runner's finished files are synced before the group is
// announced Completed (a failure to sync is logged; the group completes all the same).
boost::asio::awaitable<void> report_task_result(std::shared_ptr<GroupMap> groups,
                                                std::shared_ptr<JoinHandleMap> join_handles,
                                                std::shared_ptr<TaskHost> host, std::optional<std::string> group,
                                                TaskRun run, std::uint32_t task_id, runtime::SemaphorePermit permit,
                                                std::shared_ptr<bool> finished,
                                                std::shared_ptr<DownloadRunner> runner = nullptr);

}  // namespace olvex::tasks
