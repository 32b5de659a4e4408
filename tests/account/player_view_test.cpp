// The pages' view of a stored player: the avatar cut from its skin, pixel for pixel, and the
// server record it is given.

#include <gtest/gtest.h>

#include "account/auth_server.hpp"
#include "account/platform_settings.hpp"
#include "account/player_view.hpp"
#include "account_test_support.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/texture_text.hpp"

namespace olvex::account {
namespace {

using namespace testing;
using utils::image::TextureImage;

std::vector<TextureImage> avatar_of(const PlayerInfo& player, std::span<const AuthServerInfo> servers = {}) {
  auto view = Player::from_player_info(player, servers);
  EXPECT_TRUE(view);
  std::vector<TextureImage> layers;
  for (const std::string& text : view->avatar) layers.push_back(utils::image::texture_image_from_text(text).value());
  return layers;
}

std::array<std::uint8_t, 4> pixel(const TextureImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.pixels().data() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool transparent(const TextureImage& image) {
  for (std::size_t i = 3; i < image.pixels().size(); i += 4) {
    if (image.pixels()[i] != 0) return false;
  }
  return true;
}

TEST(Avatar, FaceAndHatLayersAreExactToThePixel) {
  PlayerInfo player = offline_player("Steve", "0f8fad5b-d9cb-469f-a165-70867728950e");
  player.textures = {skin(opaque(64, 64), TextureType::Cape), skin(opaque(64, 64))};
  player.textures[0].image = pattern(64, 64, [](std::uint32_t, std::uint32_t) { return 9; });
  const auto layers = avatar_of(player);
  ASSERT_EQ(layers.size(), 2u);
  for (const TextureImage& layer : layers) {
    EXPECT_EQ(layer.width(), 36u);
    EXPECT_EQ(layer.height(), 36u);
  }
  for (std::uint32_t y = 0; y < 36; ++y) {
    for (std::uint32_t x = 0; x < 36; ++x) {
      const bool inside = x >= 2 && x < 34 && y >= 2 && y < 34;
      const std::array<std::uint8_t, 4> face =
          inside ? std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(8 + (x - 2) / 4),
                                               static_cast<std::uint8_t>(8 + (y - 2) / 4), 7, 255}
                 : std::array<std::uint8_t, 4>{0, 0, 0, 0};
      ASSERT_EQ(pixel(layers[0], x, y), face) << x << "," << y << ": the skin, not the cape listed first";
      const std::array<std::uint8_t, 4> hat{static_cast<std::uint8_t>(40 + x * 8 / 36),
                                            static_cast<std::uint8_t>(8 + y * 8 / 36), 7, 255};
      ASSERT_EQ(pixel(layers[1], x, y), hat) << x << "," << y;
    }
  }
}

TEST(Avatar, SourcesOfEveryShape) {
  PlayerInfo tall = offline_player("A", "0f8fad5b-d9cb-469f-a165-70867728950e");
  tall.textures = {skin(opaque(64, 64))};
  PlayerInfo classic = tall;
  classic.textures = {skin(opaque(64, 32))};
  EXPECT_EQ(avatar_of(tall), avatar_of(classic)) << "a 64x32 skin gives the avatar of its 64x64 form";

  PlayerInfo cape_only = tall;
  cape_only.textures = {skin(opaque(64, 64), TextureType::Cape)};
  EXPECT_EQ(avatar_of(cape_only), avatar_of(tall)) << "cut from the cape at the same places";

  PlayerInfo bare_hat = tall;
  bare_hat.textures = {skin(pattern(64, 64, [](std::uint32_t x, std::uint32_t) { return x >= 32 ? 0 : 255; }))};
  const auto hatless = avatar_of(bare_hat);
  EXPECT_TRUE(transparent(hatless[1]));
  EXPECT_EQ(pixel(hatless[0], 1, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(hatless[0], 2, 2)[3], 255);

  // Too small for the regions, or nothing at all: what lies outside reads as transparent.
  PlayerInfo tiny = tall;
  tiny.textures = {skin(opaque(64, 12))};
  const auto cut = avatar_of(tiny);
  EXPECT_EQ(pixel(cut[0], 2, 2)[3], 255) << "rows 8 to 11 exist";
  EXPECT_EQ(pixel(cut[0], 2, 33)[3], 0) << "rows 12 to 15 do not";
  PlayerInfo none = tall;
  none.textures.clear();
  for (const TextureImage& layer : avatar_of(none)) EXPECT_TRUE(transparent(layer));
  PlayerInfo empty_image = tall;
  empty_image.textures = {skin(TextureImage())};
  for (const TextureImage& layer : avatar_of(empty_image)) EXPECT_TRUE(transparent(layer));
}

TEST(PlayerViewRecord, ServersAreLookedUpByTheirExactAddress) {
  PlayerInfo player = offline_player("A", "0f8fad5b-d9cb-469f-a165-70867728950e");
  player.player_type = PlayerType::ThirdParty;
  const std::vector<AuthServerInfo> servers = {{"https://auth.example/api", "cid", {}, 1}};
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> auth_url;  // none: no server record
  };
  const Case cases[] = {{std::nullopt, std::nullopt},
                        {"https://auth.example/api", "https://auth.example/api"},
                        {"https://auth.example/api/", ""}};
  for (const Case& c : cases) {
    player.auth_server_url = c.url;
    auto view = Player::from_player_info(player, servers);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->auth_server.has_value(), c.auth_url.has_value());
    if (c.auth_url) {
      EXPECT_EQ(view->auth_server->auth_url, *c.auth_url);
    }
  }
  player.auth_server_url = builtin_server_root();
  auto builtin = Player::from_player_info(player, default_auth_servers());
  ASSERT_TRUE(builtin && builtin->auth_server);
  EXPECT_EQ(builtin->auth_server->name, kBuiltinServerName);

  auto text = codec::encode_compact(*builtin);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with(R"({"id":"A:OFFLINE:0f8fad5b-d9cb-469f-a165-70867728950e","name":"A",)"
                                R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","avatar":[")"))
      << *text;
  EXPECT_NE(text->find(R"(],"playerType":"3rdparty","authAccount":null,"authServer":{"name":)"), std::string::npos);
  EXPECT_EQ(codec::encode_compact(std::vector<Player>{}).value(), "[]");
}

}  // namespace
}  // namespace olvex::account
