#pragma once
// Registers the launcher's self-update commands: check_launcher_update,
// download_launcher_update and install_launcher_update.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launcher_update {

void register_launcher_update_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launcher_update
