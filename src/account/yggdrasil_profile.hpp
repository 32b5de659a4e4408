#pragma once
// Game profiles of external authentication servers and the players made from them:
// fetch_yggdrasil_profile asks the session server for one profile, parse_profile_textures turns
// it into a "3rdparty" player with its skin and cape downloaded (the "steve" preset when the
// profile has no usable skin). Nothing here is stored.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/player_info.hpp"
#include "shell/app_handle.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account::authlib_injector {

struct MinecraftProfileProperty {
  std::string name;
  std::string value;
  friend bool operator==(const MinecraftProfileProperty&, const MinecraftProfileProperty&) = default;
};
OLVEX_RECORD_DECLARE(MinecraftProfileProperty)

// Read from "id" or "uuid" and "name" or "username".
struct MinecraftProfile {
  std::string id;
  std::string name;
  std::optional<std::vector<MinecraftProfileProperty>> properties;
  bool selected = false;
  friend bool operator==(const MinecraftProfile&, const MinecraftProfile&) = default;
};
OLVEX_RECORD_DECLARE(MinecraftProfile)

// The short profile of the password flows.
struct YggdrasilProfile {
  std::string id;
  std::string name;
  friend bool operator==(const YggdrasilProfile&, const YggdrasilProfile&) = default;
};
OLVEX_RECORD_DECLARE(YggdrasilProfile)

// GET "<server without trailing '/'>/sessionserver/session/minecraft/profile/<id>".
// NETWORK_ERROR without a 2xx answer, PARSE_ERROR for a body that is no profile.
boost::asio::awaitable<utils::Result<MinecraftProfile, utils::OlvexError>> fetch_yggdrasil_profile(
    shell::AppHandle app, std::string server_url, std::string profile_id);

// The profile's id in any UUID text form, or 32 characters once trimmed.
std::optional<utils::Uuid> profile_uuid(std::string_view id);

// The legacy platform image address corrected to the current path (see the .cpp).
std::string corrected_texture_url(const std::optional<std::string>& auth_server_url, const std::string& url);

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> parse_profile_textures(
    shell::AppHandle app, std::string access_token, std::optional<std::string> refresh_token,
    std::optional<std::string> auth_server_url, std::string auth_account, MinecraftProfile profile);

}  // namespace olvex::account::authlib_injector
