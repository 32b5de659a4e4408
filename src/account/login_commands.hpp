#pragma once
// The online sign-in commands of the pages, registered together: the server list
// (auth_server_commands.hpp), password logins (password_login.hpp), device-code logins
// (device_code_commands.hpp) and cancel_oauth, which ends a device-code login that is waiting.

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account {

void register_login_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account
