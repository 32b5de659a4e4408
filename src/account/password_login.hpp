#pragma once
// Password sign-in at external authentication servers (the Yggdrasil protocol):
//   add_player_3rdparty_password {authServerUrl, username, password} (spawned)
//       -> [] when the player was added and selected, else the candidates to choose from
//   relogin_player_3rdparty_password {playerId, password}            (spawned) -> null
// The password goes to the server and nowhere else: never stored, logged or answered.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/player_info.hpp"
#include "account/player_view.hpp"
#include "account/yggdrasil_profile.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account::authlib_injector {

// The answer of authenticate and refresh, and the body of a refresh request.
struct YggdrasilSession {
  std::string access_token;
  std::optional<YggdrasilProfile> selected_profile;
  std::optional<std::vector<YggdrasilProfile>> available_profiles;
  friend bool operator==(const YggdrasilSession&, const YggdrasilSession&) = default;
};
OLVEX_RECORD_DECLARE(YggdrasilSession)

// The body of "/authserver/authenticate": agent, password, username (keys sorted).
std::string password_login_body(const std::string& username, const std::string& password);

// The body of "/authserver/refresh": accessToken, selectedProfile (the player's profile when
// binding, else null), availableProfiles (null).
std::string token_refresh_body(const PlayerInfo& player, bool select_profile);

struct PasswordLoginResult {
  std::vector<PlayerInfo> candidates;
  bool selected = false;  // the server named the selected profile
};

boost::asio::awaitable<utils::Result<PasswordLoginResult, utils::OlvexError>> yggdrasil_password_login(
    shell::AppHandle app, std::string server_url, std::string username, std::string password);

// POST "<authServerUrl>/authserver/refresh"; EXPIRED for an answer that is not 2xx.
boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> yggdrasil_token_refresh(shell::AppHandle app,
                                                                                             PlayerInfo player,
                                                                                             bool select_profile);

boost::asio::awaitable<utils::Result<std::vector<Player>, utils::OlvexError>> add_player_3rdparty_password(
    shell::AppHandle app, std::string auth_server_url, std::string username, std::string password);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> relogin_player_3rdparty_password(
    shell::AppHandle app, std::string player_id, std::string password);

void register_password_login_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account::authlib_injector
