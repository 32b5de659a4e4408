#include "account/login_commands.hpp"

#include "account/account_state.hpp"
#include "account/auth_server_commands.hpp"
#include "account/cancel_oauth.hpp"
#include "account/device_code_commands.hpp"
#include "account/password_login.hpp"
#include "shell/command_registry.hpp"

namespace olvex::account {

void register_login_commands(shell::CommandRegistry& commands) {
  register_auth_server_commands(commands);
  authlib_injector::register_password_login_commands(commands);
  register_device_code_commands(commands);
  commands.add("cancel_oauth", [](shell::State<ManagedAccountInfo> accounts) { return cancel_oauth(*accounts); });
}

}  // namespace olvex::account
