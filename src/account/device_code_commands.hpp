#pragma once
// The device-code sign-in commands of the pages:
//   fetch_oauth_code {serverType, authServerUrl}               (spawned) -> DeviceAuthResponseInfo
//   add_player_oauth {serverType, authInfo, authServerUrl}     (spawned) -> null; added and selected
//   relogin_player_oauth {playerId, authInfo}                  (spawned) -> null; the record replaced
// "microsoft" signs in at Microsoft, "3rdparty" at the stored server's OpenID provider, and
// "offline" is INVALID. A failed sign-in leaves the store and the configuration as they were.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "account/device_code.hpp"
#include "account/player_info.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account {

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> fetch_oauth_code(
    shell::AppHandle app, PlayerType type, std::string auth_server_url);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_player_oauth(shell::AppHandle app, PlayerType type,
                                                                                DeviceAuthResponseInfo info,
                                                                                std::string auth_server_url);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> relogin_player_oauth(shell::AppHandle app,
                                                                                    std::string player_id,
                                                                                    DeviceAuthResponseInfo info);

void register_device_code_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account
