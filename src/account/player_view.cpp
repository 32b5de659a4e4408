/*
 * Turns stored players into the form the pages show, and back again. players_to_front_end passes
 * each player to from_player_info, which looks up the server, has avatar_layers cut a face and a
 * hat out of one texture through crop_skin_region, and encodes both as text before the other
 * fields are moved over. to_player_info goes the other way and needs no avatar, since that is
 * derived from the textures.
 */
#include "account/player_view.hpp"

#include <algorithm>
#include <cmath>

#include "utils/codec/record.hpp"
#include "utils/image/texture_text.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(Player, "Player", Lenient,
                    field("id", &Player::id, Required),
                    field("name", &Player::name, Required),
                    field("uuid", &Player::uuid, Required),
                    field("avatar", &Player::avatar, Required),
                    field("playerType", &Player::player_type, Required),
                    field("authAccount", &Player::auth_account, Optional),
                    field("authServer", &Player::auth_server, Optional),
                    field("accessToken", &Player::access_token, Optional),
                    field("accessTokenExpires", &Player::access_token_expires, Optional),
                    field("refreshToken", &Player::refresh_token, Optional),
                    field("textures", &Player::textures, Required));

namespace {

// Edge length of both layers; the face rectangle below fits it as a margin of 2, then 32 pixels,
// then a margin of 2.
constexpr std::uint32_t kAvatarSize = 36;

// Truncates toward zero, so 9.25 gives 9. Converting a float outside the target's range is
// undefined in C++, so both ends are clamped first. The negated test also sends NaN to 0, which a
// plain "value <= 0" would let through. The upper constant rounds to 2^32 as a float, hence ">=".
std::uint32_t to_index(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void crop_skin_region(const utils::image::TextureImage& source, SourceRect from, DestRect to,
                      std::vector<std::uint8_t>& dest, std::uint32_t dest_width) {
  // An empty destination has nothing to draw and would divide by zero below.
  if (to.width == 0 || to.height == 0) return;
  // Source pixels per destination pixel. For a 64-wide skin the face is 8 / 32 = 0.25, so column u
  // = 5 reads 5 * 0.25 + 8 = 9.25, that is source column 9.
  const float fx = from.width / static_cast<float>(to.width);
  const float fy = from.height / static_cast<float>(to.height);
  const auto pixels = source.pixels();
  for (std::uint32_t u = 0; u < to.width; ++u) {
    for (std::uint32_t v = 0; v < to.height; ++v) {
      const std::uint32_t sx = to_index(static_cast<float>(u) * fx + from.x);
      const std::uint32_t sy = to_index(static_cast<float>(v) * fy + from.y);
      // Outside the source reads as transparent: a small picture gives a partial avatar.
      if (sx >= source.width() || sy >= source.height()) continue;
      const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(sy) * source.width() + sx) * 4;
      if (p[3] == 0) continue;
      const std::size_t at = (static_cast<std::size_t>(to.y + v) * dest_width + (to.x + u)) * 4;
      // Protects only the end of the buffer. The caller keeps to.x + to.width within dest_width,
      // otherwise pixels of one row would land at the start of the next.
      if (at + 4 > dest.size()) continue;
      std::copy(p, p + 4, dest.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
}

std::vector<utils::image::TextureImage> avatar_layers(std::span<const Texture> textures) {
  const std::size_t bytes = std::size_t{kAvatarSize} * kAvatarSize * 4;
  std::vector<std::uint8_t> face(bytes, 0);
  std::vector<std::uint8_t> hat(bytes, 0);
  auto source = std::find_if(textures.begin(), textures.end(),
                             [](const Texture& t) { return t.texture_type == TextureType::Skin; });
  // Without a Skin texture the first texture of any type is used, so only an empty list leaves
  // both layers blank.
  if (source == textures.end() && !textures.empty()) source = textures.begin();
  if (source != textures.end()) {
    // The rectangles are laid out for a 64-wide skin and scale with its width: 128 gives s = 2 and
    // a face of 16x16 pixels starting at (16, 16).
    const float s = static_cast<float>(source->image.width()) / 64.0f;
    // The face sits 2 pixels inside the layer while the hat fills all 36, so the hat reaches past
    // the face on every side when the layers are stacked.
    crop_skin_region(source->image, {8 * s, 8 * s, 8 * s, 8 * s}, {2, 2, 32, 32}, face, kAvatarSize);
    crop_skin_region(source->image, {40 * s, 8 * s, 8 * s, 8 * s}, {0, 0, 36, 36}, hat, kAvatarSize);
  }
  std::vector<utils::image::TextureImage> layers;
  // Each buffer holds 36 * 36 * 4 = 5184 bytes, exactly one RGBA picture of this size; value()
  // relies on that match.
  layers.push_back(utils::image::TextureImage::from_rgba(kAvatarSize, kAvatarSize, std::move(face)).value());
  layers.push_back(utils::image::TextureImage::from_rgba(kAvatarSize, kAvatarSize, std::move(hat)).value());
  return layers;
}

json::JsonResult<Player> Player::from_player_info(PlayerInfo player, std::span<const AuthServerInfo> servers) {
  Player out;
  if (player.auth_server_url) {
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const AuthServerInfo& s) { return s.auth_url == *player.auth_server_url; });
    out.auth_server = auth_server_from_info(found != servers.end() ? *found : AuthServerInfo{});
  }
  // This has to come before the moves below, because player.textures is empty or unspecified once
  // it has been moved from.
  for (const utils::image::TextureImage& layer : avatar_layers(player.textures)) {
    auto text = utils::image::texture_image_serialize(layer);
    if (!text) return utils::fail(json::data_error(std::move(text).error().message));
    out.avatar.push_back(std::move(*text));
  }
  out.id = std::move(player.id);
  out.name = std::move(player.name);
  out.uuid = player.uuid;
  out.player_type = player.player_type;
  out.auth_account = std::move(player.auth_account);
  out.access_token = std::move(player.access_token);
  out.access_token_expires = player.access_token_expires;
  out.refresh_token = std::move(player.refresh_token);
  out.textures = std::move(player.textures);
  return out;
}

PlayerInfo Player::to_player_info() const {
  PlayerInfo info;
  // The id is copied as it stands and not rebuilt from name, kind and UUID.
  info.id = id;
  info.name = name;
  info.uuid = uuid;
  info.player_type = player_type;
  info.auth_account = auth_account;
  if (auth_server) info.auth_server_url = auth_server->auth_url;
  info.access_token = access_token;
  info.access_token_expires = access_token_expires;
  info.refresh_token = refresh_token;
  info.textures = textures;
  return info;
}

json::JsonResult<std::vector<Player>> players_to_front_end(std::span<const PlayerInfo> players,
                                                           std::span<const AuthServerInfo> servers) {
  std::vector<Player> out;
  out.reserve(players.size());
  for (const PlayerInfo& player : players) {
    // The first player that fails ends the call with its error, so there is never a partial list.
    OLVEX_TRY(Player view, Player::from_player_info(player, servers));
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace olvex::account
