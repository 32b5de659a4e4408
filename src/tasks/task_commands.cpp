/*
 * Passes the task commands on to the operations over the monitor; only scheduling adds work of its
 * own. Scheduling reads the settings, tests the download destinations against them and then hands
 * the list to the scheduler, turning errors on the way into OlvexError. The two coroutine commands
 * await nothing, so once started they run to their end without suspending.
 */
#include "tasks/task_commands.hpp"

#include <utility>

#include "tasks/destination_guard.hpp"
#include "tasks/task_control.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "tasks/transient_tasks.hpp"

namespace olvex::tasks {

utils::Result<PGroupDesc, utils::OlvexError> schedule_page_task_group(TaskMonitor& monitor, std::string task_group,
                                                                      std::vector<PTaskParam> params,
                                                                      bool with_timestamp) {
  // The allowed folders come from the settings, so a failure to read them ends the call with
  // nothing scheduled.
  auto settings = monitor.host()->settings();
  if (!settings) return utils::fail(utils::OlvexError(settings.error()));
  PageDestinationCheck allowed_destination(*settings);
  // The whole list is tested before params is moved from below: if the third of three downloads is
  // refused, the first two are not scheduled either.
  for (const PTaskParam& param : params) {
    const DownloadParam* download = param.download();
    // A param of another kind has no download destination to test.
    if (download == nullptr) continue;
    if (auto allowed = allowed_destination(download->dest().native()); !allowed) {
      return utils::fail(utils::OlvexError(allowed.error()));
    }
  }
  auto scheduled = schedule_task_group(monitor, task_group, std::move(params), with_timestamp);
  if (!scheduled) return utils::fail(utils::OlvexError(scheduled.error()));
  return std::move(scheduled).value();
}

// The name and params are taken by value so that the coroutine frame owns them; the monitor is
// held by reference and must outlive the coroutine.
boost::asio::awaitable<utils::Result<PGroupDesc, utils::OlvexError>> schedule_progressive_task_group(
    TaskMonitor& monitor, std::string task_group, std::vector<PTaskParam> params, bool with_timestamp) {
  co_return schedule_page_task_group(monitor, std::move(task_group), std::move(params), with_timestamp);
}

std::vector<PGroupDesc> retrieve_progressive_task_list(TaskMonitor& monitor) { return list_task_groups(monitor); }

void stop_progressive_task(TaskMonitor& monitor, std::uint32_t task_id) { stop_task(monitor, task_id); }
void resume_progressive_task(TaskMonitor& monitor, std::uint32_t task_id) { resume_task(monitor, task_id); }
void cancel_progressive_task(TaskMonitor& monitor, std::uint32_t task_id) { cancel_task(monitor, task_id); }
void stop_progressive_task_group(TaskMonitor& monitor, std::string task_group) { stop_task_group(monitor, task_group); }

boost::asio::awaitable<void> resume_progressive_task_group(TaskMonitor& monitor, std::string task_group) {
  // The callee gets a view of task_group, which the coroutine frame keeps alive for the whole
  // call.
  resume_task_group(monitor, task_group);
  co_return;
}

void cancel_progressive_task_group(TaskMonitor& monitor, std::string task_group) {
  cancel_task_group(monitor, task_group);
}
void delete_progressive_task_group(TaskMonitor& monitor, std::string task_group) {
  delete_task_group(monitor, task_group);
}

void create_transient_task_command(TaskMonitor& monitor, THandle desc) { create_transient_task(monitor, std::move(desc)); }
std::optional<THandle> get_transient_task_command(TaskMonitor& monitor, std::uint32_t task_id) {
  return get_transient_task(monitor, task_id);
}
void set_transient_task_state_command(TaskMonitor& monitor, std::uint32_t task_id, std::string state) {
  set_transient_task_state(monitor, task_id, std::move(state));
}
void cancel_transient_task_command(TaskMonitor& monitor, std::uint32_t task_id) {
  cancel_transient_task(monitor, task_id);
}

}  // namespace olvex::tasks
