#pragma once
// Registers retrieve_custom_background_list, add_custom_background and delete_custom_background
// (all answered in the call) with the launcher's command table. The handlers resolve the
// application data folder through the shell's paths and call backgrounds.hpp.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launcher_config {

void register_background_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launcher_config
