#pragma once
// Registers the commands of an instance's local changes: the change detail and the four ignore
// commands.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::modpack_update::commands {

void register_change_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
