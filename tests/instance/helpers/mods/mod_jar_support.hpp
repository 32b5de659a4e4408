#pragma once
// Mod jars for the local mod tests: the real descriptors of tests/data/mods packed at test
// time, pictures with a recognisable pixel pattern, and an archive opened read-only.

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "support/zip_builder.hpp"
#include "utils/image/png_encode.hpp"
#include "utils/image/texture_image.hpp"

namespace olvex::test {

// Pixel (x, y) is (x, y, x ^ y, 255), so every source pixel can be told apart.
inline utils::image::TextureImage pattern_image(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                               static_cast<std::uint8_t>(x ^ y), 255});
    }
  }
  return utils::image::TextureImage::from_rgba(width, height, std::move(rgba)).value();
}

inline std::string pattern_png(std::uint32_t width, std::uint32_t height) {
  const auto image = pattern_image(width, height);
  const auto png = utils::image::encode_png_texture(image.pixels(), width, height).value();
  return std::string(png.begin(), png.end());
}

// The pixel at (x, y) of an image.
inline std::vector<std::uint8_t> pixel_at(const utils::image::TextureImage& image, std::uint32_t x, std::uint32_t y) {
  const auto p = image.pixels().subspan((std::size_t{y} * image.width() + x) * 4, 4);
  return {p.begin(), p.end()};
}

struct ZipCloser {
  void operator()(zip_t* z) const {
    if (z != nullptr) zip_discard(z);
  }
};
using OpenZip = std::unique_ptr<zip_t, ZipCloser>;

inline OpenZip open_zip(const std::filesystem::path& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(z, nullptr) << path;
  return OpenZip(z);
}

}  // namespace olvex::test
