#pragma once
// Small pieces the account tests share: pictures with known pixels, players that wear them,
// and files read and written whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "account/player_info.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/image/texture_text.hpp"

namespace olvex::account::testing {

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every pixel (x, y) of a w x h picture has red x, green y, blue 7 and alpha from `alpha`.
template <class Alpha>
utils::image::TextureImage pattern(std::uint32_t w, std::uint32_t h, Alpha alpha) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7,
                               static_cast<std::uint8_t>(alpha(x, y))});
    }
  }
  return utils::image::TextureImage::from_rgba(w, h, std::move(rgba)).value();
}

inline utils::image::TextureImage opaque(std::uint32_t w, std::uint32_t h) {
  return pattern(w, h, [](std::uint32_t, std::uint32_t) { return 255; });
}

inline Texture skin(utils::image::TextureImage image, TextureType type = TextureType::Skin) {
  Texture texture;
  texture.texture_type = type;
  texture.image = std::move(image);
  return texture;
}

inline PlayerInfo offline_player(const std::string& name, const std::string& uuid) {
  PlayerInfo player;
  player.name = name;
  player.uuid = *utils::Uuid::parse(uuid);
  player.player_type = PlayerType::Offline;
  player.gen_id();
  return player;
}

}  // namespace olvex::account::testing
