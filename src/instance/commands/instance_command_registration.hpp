#pragma once
// The instance commands of the instance pages: the list, the settings, the folder check, the
// relabelling and the deletion.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::commands {

void register_instance_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::commands
