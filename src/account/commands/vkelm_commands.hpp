#pragma once
// The community platform's commands of the pages: "refresh_vkelm_account" (the stored
// account fetched anew) and "retrieve_vkelm_friends" (the friends list).

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account::commands {

void register_vkelm_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account::commands
