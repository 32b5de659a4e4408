/*
 * Checks the PNG encoder from two sides: the bytes it writes and the pixels that come back out of
 * them. The first two tests take the output apart with the chunk helpers, to read the header
 * fields and the filter byte of each scanline. The round trip passes it through decode_image
 * instead and compares the whole buffer. The last test covers input that must give an error rather
 * than a file.
 */
#include "utils/image/png_encode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "utils/image/image_decode.hpp"
#include "utils/image/png_chunks.hpp"

namespace olvex::utils::image {
namespace {

using testing::be32;
using testing::png_chunks;
using testing::png_inflated_rows;

// The seed is fixed by the caller, so a failing test fails again with the same bytes.
std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

TEST(PngEncode, WritesRgba8WithOnlyTheThreeCriticalChunks) {
  const auto pixels = noise(5 * 7 * 4, 1);
  auto png = encode_png_texture(pixels, 5, 7);
  ASSERT_TRUE(png) << png.error().message;
  const auto chunks = png_chunks(*png);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");

  const auto& ihdr = chunks.front().data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(be32(ihdr.data()), 5u);
  EXPECT_EQ(be32(ihdr.data() + 4), 7u);
  EXPECT_EQ(ihdr[8], 8);   // bit depth
  EXPECT_EQ(ihdr[9], 6);   // colour type RGBA
  EXPECT_EQ(ihdr[10], 0);  // deflate
  EXPECT_EQ(ihdr[11], 0);  // adaptive filtering
  EXPECT_EQ(ihdr[12], 0);  // not interlaced

  // The zlib header of the image data names the fastest compression level.
  ASSERT_GE(chunks[1].data.size(), 2u);
  EXPECT_EQ(chunks[1].data[1] >> 6, 0) << "FLEVEL";
}

TEST(PngEncode, ChoosesTheFilterRowByRow) {
  // Top half: horizontal ramps with a random start per row (best filtered by Sub).
  // Bottom half: one noise row repeated (best filtered by Up).
  constexpr std::uint32_t w = 64, h = 64;
  std::vector<std::uint8_t> pixels(w * h * 4);
  std::mt19937 rng(7);
  const auto repeated = noise(w * 4, 9);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto start = static_cast<std::uint8_t>(rng());
    for (std::uint32_t x = 0; x < w * 4; ++x) {
      // The ramp wraps at 256 and grows by 1 per byte, so Sub, which subtracts the byte 4 back,
      // leaves 4 everywhere after the first pixel. In the repeated rows Up leaves zeros.
      pixels[y * w * 4 + x] = y < h / 2 ? static_cast<std::uint8_t>(start + x) : repeated[x];
    }
  }
  auto png = encode_png_texture(pixels, w, h);
  ASSERT_TRUE(png);
  // A scanline is one filter byte plus 256 pixel bytes, so 64 * 257 = 16448. Too small a size
  // makes the inflate fail and return nothing.
  const auto rows = png_inflated_rows(png_chunks(*png), h * (1 + w * 4));
  ASSERT_EQ(rows.size(), h * (1 + w * 4));
  std::set<int> filters;
  for (std::uint32_t y = 0; y < h; ++y) filters.insert(rows[y * (1 + w * 4)]);
  EXPECT_GE(filters.size(), 2u);
  EXPECT_TRUE(filters.count(1)) << "Sub";
  EXPECT_TRUE(filters.count(2)) << "Up";
}

TEST(PngEncode, RoundTripKeepsEveryPixel) {
  struct Case {
    std::uint32_t w, h;
  };
  // 1,048,580 wide: past the 1,000,000 pixels that libpng writes by default.
  for (const Case c : {Case{1, 1}, Case{64, 64}, Case{64, 32}, Case{3, 17}, Case{300, 2}, Case{1048580, 1}}) {
    const auto pixels = noise(std::size_t{c.w} * c.h * 4, c.w * 31 + c.h);
    auto png = encode_png_texture(pixels, c.w, c.h);
    ASSERT_TRUE(png);
    auto back = decode_image(*png);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->width(), c.w);
    EXPECT_EQ(back->height(), c.h);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back->pixels().begin(),
                           back->pixels().end()))
        << c.w << "x" << c.h;
  }
}

TEST(PngEncode, RefusesAPixelBufferOfTheWrongSize) {
  const std::vector<std::uint8_t> pixels(15);
  auto png = encode_png_texture(pixels, 2, 2);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error().kind, ImageErrorKind::Encoding);
  // Zero bytes do match a 0x0 picture, so here the size itself has to be refused.
  EXPECT_FALSE(encode_png_texture({}, 0, 0));
}

}  // namespace
}  // namespace olvex::utils::image
