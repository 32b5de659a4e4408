#pragma once
// The community platform's commands of the pages: sign-in, the stored account and sign-out
// ("login_vkelm_account", "retrieve_vkelm_account", "logout_vkelm_account"), the account
// fetched anew, synced and checked in ("refresh_vkelm_account", "sync_vkelm_account",
// "checkin_vkelm_account"), the friends list, and the friend messages
// ("start_vkelm_friend_message_stream", "send_vkelm_friend_message").

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account::commands {

void register_vkelm_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account::commands
