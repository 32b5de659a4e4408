/*
 * Maps the stored player and its kind to JSON through the codec tables, and builds a player's
 * identifier from name, kind and UUID. The identifier is a snapshot: after a change to one of
 * those fields, or to the server URL of a ThirdParty player, it stays as it was until gen_id runs
 * again.
 */
#include "account/player_info.hpp"

#include "utils/codec/enumeration.hpp"
#include "utils/codec/record.hpp"

namespace olvex::account {

OLVEX_ENUM_DEFINE(PlayerType,
                  variant("offline", PlayerType::Offline),
                  variant("3rdparty", PlayerType::ThirdParty),
                  variant("microsoft", PlayerType::Microsoft));

// The order of these rows is also the position of each value in the array form, so a moved or
// inserted row changes how stored arrays are read.
OLVEX_RECORD_DEFINE(PlayerInfo, "PlayerInfo", Lenient,
                    field("id", &PlayerInfo::id, Required),
                    field("name", &PlayerInfo::name, Required),
                    field("uuid", &PlayerInfo::uuid, Required),
                    field("playerType", &PlayerInfo::player_type, Required),
                    field("authAccount", &PlayerInfo::auth_account, Optional),
                    field("authServerUrl", &PlayerInfo::auth_server_url, Optional),
                    field("accessToken", &PlayerInfo::access_token, Optional),
                    field("accessTokenExpires", &PlayerInfo::access_token_expires, Optional),
                    field("refreshToken", &PlayerInfo::refresh_token, Optional),
                    field("textures", &PlayerInfo::textures, Required));

std::string player_id_text(const PlayerInfo& player) {
  std::string kind;
  switch (player.player_type) {
    case PlayerType::Offline: kind = "OFFLINE"; break;
    case PlayerType::Microsoft: kind = "MICROSOFT"; break;
    // A ThirdParty player "Ann" without a server URL gets "Ann::<uuid>", with both colons kept.
    case PlayerType::ThirdParty: kind = player.auth_server_url.value_or(""); break;
  }
  return player.name + ":" + kind + ":" + player.uuid.hyphenated();
}

void PlayerInfo::gen_id() { id = player_id_text(*this); }

}  // namespace olvex::account
