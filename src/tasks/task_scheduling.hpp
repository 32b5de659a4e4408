#pragma once
// Scheduling a group of downloads: every parameter becomes a task with its own id, progress
// handle and run; the tasks and the group are registered and announced (one Created per task
// in order, then the group's Started) and the runs are queued for the monitor loop. The answer
// comes at once, before any file is fetched: nothing here touches the disk or the network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tasks/download_runner.hpp"
#include "tasks/run_queue.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_records.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

inline constexpr std::string_view kUploadNotSchedulable = "Upload tasks cannot be scheduled";

// The name, or the name, "@" and the Unix time in milliseconds.
std::string final_group_name(std::string_view name, bool with_timestamp, std::uint64_t unix_time_ms);

// The only failure is kUploadNotSchedulable; it leaves no task, group or event behind (the ids
// drawn until then stay used).
utils::Result<PGroupDesc, std::string> schedule_task_group(TaskMonitor& monitor, std::string_view name,
                                                           std::vector<PTaskParam> params, bool with_timestamp);
boost::asio::awaitable<utils::Result<PGroupDesc, std::string>> schedule_progressive_task_group_fn(
    TaskMonitor& monitor, std::string name, std::vector<PTaskParam> params, bool with_timestamp);

// What makes the run of a queued task when the queue starts it: skipped when the task was
// cancelled before it started, otherwise the download operation to its end, a failure recorded
// on the task.
TaskRunMaker task_monitor_task_maker(DeferredDownload download);

}  // namespace olvex::tasks
