#pragma once
// Registers retrieve_launcher_config, update_launcher_config, restore_launcher_config and
// reveal_launcher_config (all answered in the call) with the launcher's command table. The
// handlers fetch the managed record and its site (setup.hpp) and call config_commands.hpp.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launcher_config {

void register_launcher_config_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launcher_config
