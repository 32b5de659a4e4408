#pragma once
// Player: what the pages get for one stored player: "id", "name", "uuid", "avatar" (two 36x36
// layers, face and hat, each as texture text), "playerType", "authAccount", "authServer" (the
// AuthServer of the player's server, or null), "accessToken", "accessTokenExpires",
// "refreshToken", "textures"; or the same eleven values in an array. It comes back from the
// pages as the `player` argument of add_player_from_selection. Unknown keys are skipped.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "account/auth_server.hpp"
#include "account/player_info.hpp"
#include "utils/codec/declare.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::account {

struct Player {
  std::string id;
  std::string name;
  utils::Uuid uuid;
  std::vector<std::string> avatar;
  PlayerType player_type = PlayerType::Offline;
  std::optional<std::string> auth_account;
  std::optional<AuthServer> auth_server;
  std::optional<std::string> access_token;
  std::optional<utils::UtcTime> access_token_expires;
  std::optional<std::string> refresh_token;
  std::vector<Texture> textures;

  // The view of a stored player, its server looked up in `servers` by authUrl compared byte
  // for byte (the empty entry's view when none matches; null when it has no authServerUrl).
  // Fails only when a layer cannot be PNG-encoded.
  static json::JsonResult<Player> from_player_info(PlayerInfo player, std::span<const AuthServerInfo> servers);

  // The stored record it stands for: authServerUrl from the server's authUrl, avatar dropped.
  PlayerInfo to_player_info() const;

  friend bool operator==(const Player&, const Player&) = default;
};
OLVEX_RECORD_DECLARE(Player)

// The views of the players in order, every one against the same server list.
json::JsonResult<std::vector<Player>> players_to_front_end(std::span<const PlayerInfo> players,
                                                           std::span<const AuthServerInfo> servers);

// The two avatar layers of a texture (face, then hat), each 36x36 RGBA; a player without
// textures gets two transparent layers.
std::vector<utils::image::TextureImage> avatar_layers(std::span<const Texture> textures);

struct SourceRect {
  float x, y, width, height;
};
struct DestRect {
  std::uint32_t x, y, width, height;
};
// Nearest-neighbour copy of the source rectangle into the destination rectangle of `dest`
// (RGBA, `dest_width` wide): transparent source pixels, and pixels outside the source, leave
// the destination as it is.
void crop_skin_region(const utils::image::TextureImage& source, SourceRect from, DestRect to,
                      std::vector<std::uint8_t>& dest, std::uint32_t dest_width);

}  // namespace olvex::account
