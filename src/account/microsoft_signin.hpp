#pragma once
// Microsoft accounts: the device-code sign-in at the identity platform's consumers tenant and
// the chain that turns its access token into a game player (Xbox Live user token, XSTS token,
// Minecraft services login, profile with its active skins and capes). Nothing here stores.
//
// The application (client) identifier is the build setting OLVEX_MICROSOFT_CLIENT_ID; this
// repository holds none of its own, so without it Microsoft refuses the sign-in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/account_error.hpp"
#include "account/device_code.hpp"
#include "account/player_info.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/multipart.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

#ifndef OLVEX_MICROSOFT_CLIENT_ID
#define OLVEX_MICROSOFT_CLIENT_ID ""
#endif

namespace olvex::account::microsoft {

inline constexpr std::string_view kMicrosoftClientId = OLVEX_MICROSOFT_CLIENT_ID;
inline constexpr std::string_view kMicrosoftScope = "XboxLive.signin offline_access";
inline constexpr std::int64_t kDefaultLifetimeSeconds = 3600;
// A lifetime beyond this is taken as this, so the expiry stays a date.
inline constexpr std::int64_t kLongestLifetimeSeconds = std::int64_t{10} * 365 * 24 * 3600;

struct TextureEntry {
  std::string state;
  std::string url;
  std::optional<SkinModel> variant;
  friend bool operator==(const TextureEntry&, const TextureEntry&) = default;
};
OLVEX_RECORD_DECLARE(TextureEntry)

// The Minecraft services profile.
struct MinecraftProfile {
  std::string id;
  std::string name;
  std::optional<std::vector<TextureEntry>> skins;
  std::optional<std::vector<TextureEntry>> capes;
  friend bool operator==(const MinecraftProfile&, const MinecraftProfile&) = default;
};
OLVEX_RECORD_DECLARE(MinecraftProfile)

// The account error of an XSTS "XErr".
AccountError xsts_error(std::int64_t xerr);

// The two Xbox Live bodies, compact with sorted keys.
std::string user_authenticate_body(std::string_view microsoft_access_token);
std::string xsts_authorize_body(std::string_view user_token);
// The Minecraft services login body: {"identityToken":"XBL3.0 x=<user hash>;<XSTS token>"}.
std::string minecraft_login_body(std::string_view user_hash, std::string_view xsts_token);

// The login answer's lifetime: an integer that fits i64, else 3600 (capped).
std::int64_t login_lifetime_seconds(const json::Value& answer);

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> microsoft_login_chain(shell::AppHandle app,
                                                                                           OAuthTokens tokens);

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> request_microsoft_device_code(
    shell::AppHandle app);
boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> microsoft_device_code_login(
    shell::AppHandle app, DeviceAuthResponseInfo info);

// The refresh grant and the chain again; the record keeps the stored id. EXPIRED for a refused
// refresh (any status other than 2xx). Nothing is stored.
boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> refresh_microsoft_token(shell::AppHandle app,
                                                                                             PlayerInfo player);
// The stored token while it has not expired, else a refresh that is stored first.
boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> ensure_microsoft_access_token(
    shell::AppHandle app, PlayerInfo player);
// The status of a profile request with the token; the body is not read.
boost::asio::awaitable<utils::Result<std::uint16_t, utils::OlvexError>> fetch_minecraft_profile(
    shell::AppHandle app, std::string access_token);

// The skin upload: a form of the text field "variant" ("classic" or "slim") and then the PNG
// as the file part "file" ("skin.png", "image/png"), posted to "/minecraft/profile/skins" of
// the Minecraft services with the player's token; the caller judges the answer.
//
// Gives a part made of the PNG bytes its file name.
tasks::net::MultipartPart skin_upload_file_part(tasks::net::MultipartPart part);
tasks::net::MultipartForm multipart_variant_field(tasks::net::MultipartForm form, SkinModel model);
tasks::net::MultipartForm multipart_file_field(tasks::net::MultipartForm form, tasks::net::MultipartPart part);
// The whole form; TEXTURE_ERROR when the file part's content type cannot be set.
utils::Result<tasks::net::MultipartForm, AccountError> skin_upload_form(std::string png, SkinModel model);
// The POST of the form with the authorisation of the token.
utils::Result<tasks::net::Request, AccountError> skin_upload_request(std::string_view access_token,
                                                                     const tasks::net::MultipartForm& form);

}  // namespace olvex::account::microsoft
