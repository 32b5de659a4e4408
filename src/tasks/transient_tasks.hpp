#pragma once
// The transient task operations behind the four transient task commands. Unknown ids are no
// errors: get answers nothing, set-state and cancel do nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/task_monitor.hpp"
#include "tasks/transient_task.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

// Emits the transient task event under the task's group name, or "task-{id}".
utils::Result<void, std::string> emit_transient_task_update(TaskHost& host, std::uint32_t id,
                                                            const std::optional<std::string>& group,
                                                            const std::string& state);

// Gives the task the next id (any id in `desc` is ignored), announces it and keeps it. The page
// learns the id from the event.
void create_transient_task(TaskMonitor& monitor, THandle desc);
std::optional<THandle> get_transient_task(TaskMonitor& monitor, std::uint32_t task_id);
void set_transient_task_state(TaskMonitor& monitor, std::uint32_t task_id, std::string state);
// No event.
void cancel_transient_task(TaskMonitor& monitor, std::uint32_t task_id);

}  // namespace olvex::tasks
