#pragma once
// Stopping, resuming and cancelling single tasks, and stopping, resuming and deleting groups:
// the monitor's side of the task commands. Unknown ids and names are no errors; they change
// nothing. Tasks and groups of modpack jobs are left alone where the commands say so.

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "tasks/task_monitor.hpp"

namespace olvex::tasks {

// The transfer is not aborted: it pauses by itself when it next meets the Stopped status.
void stop_task(TaskMonitor& monitor, std::uint32_t task_id);
// No protection test: a job's task can be resumed on its own.
void resume_task(TaskMonitor& monitor, std::uint32_t task_id);
// Marks the task Cancelled and aborts its runtime task; it stays in its group.
void cancel_task(TaskMonitor& monitor, std::uint32_t task_id);

void stop_task_group(TaskMonitor& monitor, std::string_view name);
// Resumes the stopped tasks, puts the group's parked runs back on the queue and sends the
// group's Started, also when no group has that name.
void resume_task_group(TaskMonitor& monitor, std::string_view name);
// Removes a group that has ended (Failed, Completed, Cancelled); nothing else happens.
void delete_task_group(TaskMonitor& monitor, std::string_view name);

}  // namespace olvex::tasks
