#pragma once
// Work that follows the completion of a task group, whichever run of the launcher completes
// it: the run that scheduled the group, or a later one that took its unfinished tasks back
// from their descriptor files after a crash. A subsystem registers its action for the group
// names it owns (by prefix) when its commands are registered; the monitor runs the action on
// the blocking pool right after it has announced the group Completed. The action finds what it
// needs on disk (the scheduling run is gone in the second case), by the group's name and the
// folders of the settings.

#include <functional>
#include <string>
#include <string_view>

#include "tasks/task_host.hpp"

namespace olvex::tasks {

using GroupCompletionAction = std::function<void(const std::string& group, const TaskSettings& settings)>;

// Registers the action for groups whose name begins with `prefix`, replacing one registered
// before under the same prefix. Process-wide.
void on_group_completed(std::string prefix, GroupCompletionAction action);
bool has_group_completion_action(std::string_view group);
// Runs the actions whose prefix the name has. Blocking.
void run_group_completion_actions(const std::string& group, const TaskSettings& settings);

}  // namespace olvex::tasks
