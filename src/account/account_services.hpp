#pragma once
// The two services through which the player commands reach what later subsystems build: the
// online sign-in flows (token refreshes of external authentication servers and Microsoft
// accounts) and the community platform's network calls. Both live in the managed state as
// AccountServices. The account store's set-up row registers the ones of this build unless
// AccountServices is registered already; the login and platform subsystems set their own
// member (`app.state<AccountServices>().sign_in = ...`) in their set-up rows, before any page
// can call a command.
//
// The base classes are what this build offers: sign-in runs the online flows (password and
// OpenID servers, Microsoft accounts); the platform's session lookup, token renewal, JSON POST,
// DELETE, presence report, wardrobe and profile textures are the platform client
// (account/helpers/vkelm and vkelm_presence). Tests derive fakes from them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/auth_server.hpp"
#include "account/player_info.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

template <class T>
using AccountTask = boost::asio::awaitable<utils::Result<T, utils::OlvexError>>;

class SignInService {
 public:
  virtual ~SignInService() = default;
  // The OpenID refresh chain of a "3rdparty" player with a refresh token: configuration, key
  // set, refresh grant, ID-token check and profile; the refreshed record (its id built anew).
  virtual AccountTask<PlayerInfo> refresh_openid_player(shell::AppHandle app, PlayerInfo player, AuthServer server);
  // POST "<authServerUrl>/authserver/refresh", selecting the player's own profile when asked.
  virtual AccountTask<PlayerInfo> yggdrasil_token_refresh(shell::AppHandle app, PlayerInfo player, bool select_profile);
  // The Microsoft refresh grant and sign-in chain; keeps the stored id.
  virtual AccountTask<PlayerInfo> refresh_microsoft_token(shell::AppHandle app, PlayerInfo player);
  // A Microsoft access token that has not expired, renewing (and storing) the player if needed.
  virtual AccountTask<std::string> ensure_microsoft_access_token(shell::AppHandle app, PlayerInfo player);
};

class PlatformService {
 public:
  virtual ~PlatformService() = default;
  // Renews the platform session when `stale` is still its token (or is none); the tokens.
  virtual AccountTask<SessionTokens> ensure_vkelm_access_token(shell::AppHandle app, std::optional<std::string> stale);
  // An authorised DELETE of the path on the platform; the answer's JSON body.
  virtual AccountTask<json::Value> vkelm_authorized_delete(shell::AppHandle app, std::string path);
  // PUT "/api/launcher/skins/profiles/<uuid>/<type>" with {"hash": hash or null}.
  virtual AccountTask<void> vkelm_texture_request(shell::AppHandle app, std::string uuid_simple, std::string type,
                                                  std::optional<std::string> hash);
  // The user's wardrobe of that texture type ("skin" or "cape"; "" for every type).
  virtual AccountTask<std::vector<VkelmTexture>> fetch_vkelm_wardrobe(shell::AppHandle app, std::string type);
  // The stored session's access and refresh tokens; an error (NOT_FOUND, EXPIRED, a poisoned
  // lock) means there is no session to send with.
  virtual utils::Result<SessionTokens, utils::OlvexError> load_vkelm_session_tokens(shell::AppHandle app);
  // An authorised JSON POST of `body` to the path on the platform; the answer's JSON value, or
  // an error text (NETWORK_ERROR, FORBIDDEN, PARSE_ERROR, EXPIRED, NOT_FOUND, the platform's
  // own message).
  virtual AccountTask<json::Value> vkelm_post_json(shell::AppHandle app, std::string path, json::Value body);
  // One presence heartbeat of the signed-in account, naming the running game with the largest
  // launching id.
  virtual AccountTask<void> send_vkelm_presence(shell::AppHandle app);
};

struct AccountServices {
  std::shared_ptr<SignInService> sign_in = std::make_shared<SignInService>();
  std::shared_ptr<PlatformService> platform = std::make_shared<PlatformService>();
};

// The registered platform service, or the base one (no session) when none is registered.
PlatformService& platform_service(const shell::AppHandle& app);

}  // namespace olvex::account
