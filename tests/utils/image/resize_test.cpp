// Resizing, layering and icon writing for the shortcut icons: exact sizes, the right source
// pixels, colours kept under filtering, alpha blending at the edges of the layered picture,
// and an icon file that the decoder reads back as the same picture.

#include "utils/image/resize.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "utils/image/ico_encode.hpp"
#include "utils/image/image_decode.hpp"

namespace olvex::utils::image {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

TextureImage filled(std::uint32_t width, std::uint32_t height, Rgba colour) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), colour.begin(), colour.end());
  return *TextureImage::from_rgba(width, height, std::move(rgba));
}

Rgba at(const TextureImage& image, std::uint32_t x, std::uint32_t y) {
  const auto p = image.pixels().subspan((static_cast<std::size_t>(y) * image.width() + x) * 4, 4);
  return {p[0], p[1], p[2], p[3]};
}

TEST(Resize, NearestStretchesToTheExactSizeAndPicksTheCoveringPixel) {
  // Two columns: red on the left, blue on the right.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  const TextureImage source = *TextureImage::from_rgba(2, 1, rgba);
  const TextureImage wide = resize_nearest(source, 128, 128);
  ASSERT_EQ(wide.width(), 128u);
  ASSERT_EQ(wide.height(), 128u);
  EXPECT_EQ(at(wide, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(wide, 63, 127), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(wide, 64, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_TRUE(resize_nearest(TextureImage(), 4, 4).empty());
}

TEST(Resize, LanczosKeepsAUniformPictureAndLendsNoColourFromTransparentPixels) {
  for (const auto& [w, h] : {std::pair{42u, 42u}, std::pair{300u, 7u}}) {
    const TextureImage out = resize_lanczos3(filled(64, 64, {10, 200, 30, 255}), w, h);
    ASSERT_EQ(out.width(), w);
    ASSERT_EQ(out.height(), h);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(at(out, x, y), (Rgba{10, 200, 30, 255})) << x << "," << y;
    }
  }
  // Left half opaque white, right half transparent black: the edge fades, never darkens.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Rgba p = x < 8 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 0};
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  }
  const TextureImage out = resize_lanczos3(*TextureImage::from_rgba(16, 16, rgba), 5, 5);
  for (std::uint32_t x = 0; x < 5; ++x) {
    const Rgba p = at(out, x, 2);
    if (p[3] > 8) {
      EXPECT_GE(p[0], 240) << x;
    }
  }
}

TEST(Resize, CompositeBlendsByAlphaAndCutsWhatFallsOutside) {
  const TextureImage base = filled(4, 4, {0, 0, 255, 255});
  std::vector<std::uint8_t> top = {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 255};
  const TextureImage out = composite_over(base, *TextureImage::from_rgba(2, 2, top), 3, 2);
  EXPECT_EQ(at(out, 3, 2), (Rgba{255, 0, 0, 255}));  // opaque replaces
  EXPECT_EQ(at(out, 2, 2), (Rgba{0, 0, 255, 255}));  // left of the layer: untouched
  EXPECT_NEAR(at(out, 3, 3)[0], 128, 1);              // half alpha blends
  const TextureImage half = composite_over(base, *TextureImage::from_rgba(2, 2, top), 0, 0);
  EXPECT_EQ(at(half, 1, 0), (Rgba{0, 0, 255, 255}));  // fully transparent leaves it
  const Rgba blended = at(half, 0, 1);
  EXPECT_NEAR(blended[0], 128, 1);
  EXPECT_NEAR(blended[2], 127, 1);
  EXPECT_EQ(blended[3], 255);
}

TEST(IcoEncode, HoldsOnePictureThatReadsBack) {
  const TextureImage picture = filled(128, 128, {1, 2, 3, 200});
  auto ico = encode_ico(picture);
  ASSERT_TRUE(ico);
  EXPECT_EQ(detect_image_format(*ico), ImageFormat::Ico);
  EXPECT_EQ((*ico)[6], 128);  // the width in the directory entry
  auto decoded = decode_image(*ico);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, picture);
  EXPECT_FALSE(encode_ico(filled(257, 1, {0, 0, 0, 0})));
}

}  // namespace
}  // namespace olvex::utils::image
