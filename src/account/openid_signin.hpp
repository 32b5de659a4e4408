#pragma once
// OpenID Connect sign-in at external authentication servers: discovery, the key set, the
// refresh grant, the device-code start and finish, the server's profile list and import, and
// the ID-token check that picks the profile the user chose at the server.
//
// An ID token counts only when its header's "alg" is "RS256" (checked first), the key is an
// "RSA" key of the server's key set (chosen by "kid", else the first; keys named in the token's
// own header are never used), every part is strict base64url, the token is at most 64 KiB,
// "exp" has not passed by more than 60 s and "aud", when present, names the client.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/device_code.hpp"
#include "account/player_info.hpp"
#include "account/yggdrasil_profile.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account::authlib_injector {

inline constexpr std::string_view kOpenIdScope =
    "openid offline_access userinfo permission Yggdrasil.PlayerProfiles.Select Yggdrasil.Server.Join launcher.api "
    "launcher.skins.read launcher.skins.write launcher.profiles.create launcher.profiles.delete";
inline constexpr std::size_t kIdTokenLimit = std::size_t{64} << 10;
inline constexpr std::int64_t kIdTokenLeewaySeconds = 60;

struct OpenIDConfig {
  std::string device_authorization_endpoint;
  std::string token_endpoint;
  std::string jwks_uri;
  friend bool operator==(const OpenIDConfig&, const OpenIDConfig&) = default;
};
OLVEX_RECORD_DECLARE(OpenIDConfig)

struct ServerOAuth {
  std::string openid_configuration_url;
  std::optional<std::string> client_id;
  std::optional<std::string> redirect_uri;
  std::optional<std::string> client_secret;
};

boost::asio::awaitable<utils::Result<OpenIDConfig, utils::OlvexError>> fetch_openid_config(shell::AppHandle app,
                                                                                           std::string url);
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> fetch_openid_jwks(shell::AppHandle app,
                                                                                        std::string url);
boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> refresh_oauth_token(shell::AppHandle app,
                                                                                          std::string refresh_token,
                                                                                          ServerOAuth server);

// The verified claims of an ID token, or none (see the file comment). `now` in Unix seconds.
std::optional<json::Value> verified_id_token_claims(std::string_view token, const json::Value& key_set,
                                                    const std::optional<std::string>& client_id,
                                                    std::int64_t now_unix_seconds);

// GET "/oauth/profiles" of the server's host with the bearer token.
boost::asio::awaitable<utils::Result<std::vector<MinecraftProfile>, utils::OlvexError>> fetch_oauth_profiles(
    shell::AppHandle app, std::string server_url, std::string access_token);
// The list's shapes: {"profiles": [...]}, {"data": [...]}, one profile, or an array.
utils::Result<std::vector<MinecraftProfile>, std::string> read_profile_list(std::string_view body);

struct OAuthProfileImport {
  std::vector<PlayerInfo> players;
  std::string selected_id;  // the id of the player the server marks selected (else the first); "" when none
  OAuthTokens tokens;
};
// Every listed profile fetched whole and built into a player; the first failure ends it all.
boost::asio::awaitable<utils::Result<OAuthProfileImport, utils::OlvexError>> import_oauth_profiles(
    shell::AppHandle app, std::string server_url, OAuthTokens tokens);

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> verify_id_token_and_select_profile(
    shell::AppHandle app, std::optional<std::string> server_url, std::optional<std::string> client_id,
    json::Value key_set, OAuthTokens tokens, std::optional<std::string> expected_profile_id);

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> request_oauth_device_code(
    shell::AppHandle app, ServerOAuth server);
// The device-code grant at the configuration's token endpoint (form: client_id, device_code,
// grant_type, then redirect_uri and client_secret when the server has them), polled until the
// server issues the tokens, the code runs out or cancel_oauth clears the waiting flag.
boost::asio::awaitable<utils::Result<OAuthTokens, utils::OlvexError>> poll_device_code_tokens(
    shell::AppHandle app, DeviceAuthResponseInfo info, const OpenIDConfig& config, const ServerOAuth& server);
boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> oauth_device_code_login(
    shell::AppHandle app, DeviceAuthResponseInfo info, std::string server_url, ServerOAuth server);

}  // namespace olvex::account::authlib_injector
