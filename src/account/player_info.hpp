#pragma once
// PlayerInfo: one stored player of the account store, with its kind, tokens and textures.
// Read from the store file and written back with the keys in this order: "id", "name",
// "uuid", "playerType", "authAccount", "authServerUrl", "accessToken", "accessTokenExpires",
// "refreshToken", "textures" (every optional one written as null when absent), or as the same
// ten values in an array. Unknown keys are skipped.

#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/image/texture.hpp"
#include "utils/utc_time.hpp"
#include "utils/uuid.hpp"

namespace olvex::account {

using utils::image::PresetRole;
using utils::image::SkinModel;
using utils::image::Texture;
using utils::image::TextureType;

// "offline" / "3rdparty" / "microsoft", case-sensitive.
enum class PlayerType { Offline, ThirdParty, Microsoft };
OLVEX_ENUM_DECLARE(PlayerType)

struct PlayerInfo {
  std::string id;
  std::string name;
  utils::Uuid uuid;
  PlayerType player_type = PlayerType::Offline;
  std::optional<std::string> auth_account;
  // The authUrl of the external authentication server of a "3rdparty" player.
  std::optional<std::string> auth_server_url;
  std::optional<std::string> access_token;
  std::optional<utils::UtcTime> access_token_expires;
  std::optional<std::string> refresh_token;
  std::vector<Texture> textures;

  // The identifier "<name>:<kind>:<uuid hyphenated>", the kind "OFFLINE", "MICROSOFT" or the
  // authServerUrl (empty when none); replaces `id`.
  void gen_id();

  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};
OLVEX_RECORD_DECLARE(PlayerInfo)

// The identifier gen_id would give.
std::string player_id_text(const PlayerInfo& player);

}  // namespace olvex::account
