#pragma once
// Registers the thirteen task commands with the launcher's command table: the nine commands
// of progressive tasks and groups and the four of transient tasks. The handlers fetch the
// managed TaskMonitor and call task_commands.hpp.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::tasks {

void register_task_commands(shell::CommandRegistry& commands);

}  // namespace olvex::tasks
