#pragma once
// The bodies of the thirteen task commands, as plain functions over the monitor, so they can be
// called and tested without the shell. register_task_commands.hpp puts them in the command
// table. Apart from scheduling, no command reports an error of its own: unknown ids and names,
// and the groups of modpack jobs where they are protected, change nothing and answer null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "tasks/task_monitor.hpp"
#include "tasks/task_records.hpp"
#include "tasks/transient_task.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// Spawned. Every download destination must lie in one of the folders a page may write to.
boost::asio::awaitable<utils::Result<PGroupDesc, utils::OlvexError>> schedule_progressive_task_group(
    TaskMonitor& monitor, std::string task_group, std::vector<PTaskParam> params, bool with_timestamp);
utils::Result<PGroupDesc, utils::OlvexError> schedule_page_task_group(TaskMonitor& monitor, std::string task_group,
                                                                      std::vector<PTaskParam> params,
                                                                      bool with_timestamp);
std::vector<PGroupDesc> retrieve_progressive_task_list(TaskMonitor& monitor);
void stop_progressive_task(TaskMonitor& monitor, std::uint32_t task_id);
void resume_progressive_task(TaskMonitor& monitor, std::uint32_t task_id);
void cancel_progressive_task(TaskMonitor& monitor, std::uint32_t task_id);
void stop_progressive_task_group(TaskMonitor& monitor, std::string task_group);
// Spawned.
boost::asio::awaitable<void> resume_progressive_task_group(TaskMonitor& monitor, std::string task_group);
void cancel_progressive_task_group(TaskMonitor& monitor, std::string task_group);
void delete_progressive_task_group(TaskMonitor& monitor, std::string task_group);

void create_transient_task_command(TaskMonitor& monitor, THandle desc);
std::optional<THandle> get_transient_task_command(TaskMonitor& monitor, std::uint32_t task_id);
void set_transient_task_state_command(TaskMonitor& monitor, std::uint32_t task_id, std::string state);
void cancel_transient_task_command(TaskMonitor& monitor, std::uint32_t task_id);

}  // namespace olvex::tasks
