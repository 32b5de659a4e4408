/*
 * Checks the text form of an image, which is a PNG in plain base64, in both directions. Writing
 * goes through texture_image_serialize; reading goes through texture_image_from_text, which also
 * takes other image formats and returns them as RGBA. The failure tests look at the error kind,
 * which shows the step that refused the text: the size limit, the base64 or the image format.
 */
#include "utils/image/texture_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "utils/image/base64.hpp"
#include "utils/image/png_chunks.hpp"

namespace olvex::utils::image {
namespace {

std::string base64_of_file(const std::string& name) {
  const std::string raw = olvex::test::read_data_file("images/" + name);
  return base64_encode(std::vector<std::uint8_t>(raw.begin(), raw.end()));
}

// Empty text is valid base64 for no bytes, so the error is about the format, not the base64. The
// JSON member readers treat the empty text differently and return a zero-sized image.
TEST(TextureText, ZeroSizedImageIsTheEmptyTextWhichDoesNotReadBack) {
  auto text = texture_image_serialize(TextureImage());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
  auto back = texture_image_from_text("");
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().kind, ImageErrorKind::UnknownFormat);
}

// The colour under zero alpha has to survive too: an encoder that cleared 12, 34, 56 as invisible
// would fail the final comparison.
TEST(TextureText, TransparentPixelSurvivesAsRgba8Png) {
  auto image = TextureImage::from_rgba(1, 1, {12, 34, 56, 0});
  ASSERT_TRUE(image);
  auto text = texture_image_serialize(*image);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_TRUE(text->starts_with("iVBORw0KGgo")) << "no prefix before the PNG signature";

  auto png = base64_decode(*text);
  ASSERT_TRUE(png);
  const auto chunks = testing::png_chunks(*png);
  ASSERT_FALSE(chunks.empty());
  // Bytes 8 and 9 of IHDR are bit depth and colour type; 6 is RGBA, so even a single pixel is not
  // reduced to a palette.
  EXPECT_EQ(chunks[0].data[8], 8);
  EXPECT_EQ(chunks[0].data[9], 6);

  auto back = texture_image_from_text(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, *image);
}

TEST(TextureText, SkinRoundTrip) {
  std::mt19937 rng(64);
  std::vector<std::uint8_t> pixels(64 * 64 * 4);
  for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
  auto skin = TextureImage::from_rgba(64, 64, pixels);
  ASSERT_TRUE(skin);
  auto text = texture_image_serialize(*skin);
  ASSERT_TRUE(text);
  auto back = texture_image_from_text(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *skin);
}

TEST(TextureText, OtherFormatsReadAsRgbaOfTheSameSize) {
  struct Case {
    const char* file;
    std::uint32_t w, h;
  };
  for (const Case c : {Case{"jpeg/rgb_16x16.jpg", 16, 16}, Case{"png/grey_4x3.png", 4, 3},
                       Case{"gif/two_frames_6x5.gif", 6, 5}, Case{"bmp/rgb24_3x2.bmp", 3, 2},
                       Case{"webp/lossless_4x3.webp", 4, 3}, Case{"ico/dib32_4x3.ico", 4, 3}}) {
    auto image = texture_image_from_text(base64_of_file(c.file));
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    EXPECT_EQ(image->width(), c.w) << c.file;
    EXPECT_EQ(image->height(), c.h) << c.file;
  }
  // Grey becomes equal red, green and blue, opaque.
  auto grey = texture_image_from_text(base64_of_file("png/grey_4x3.png"));
  ASSERT_TRUE(grey);
  const auto px = grey->pixels();
  // Pixel 5 of a picture 4 wide is x = 1, y = 1, and its bytes start at 20.
  EXPECT_EQ(px[4 * 5 + 0], px[4 * 5 + 1]);
  EXPECT_EQ(px[4 * 5 + 1], px[4 * 5 + 2]);
  EXPECT_EQ(px[4 * 5 + 3], 255);
}

TEST(TextureText, MalformedBase64IsRejected) {
  const std::string good = base64_of_file("png/grey_4x3.png");
  ASSERT_TRUE(texture_image_from_text(good));
  // Without padding, find below would return npos and the unpadded text would equal the good one,
  // which decodes.
  ASSERT_EQ(good.back(), '=') << "fixture should need padding";

  std::string with_break = good;
  with_break.insert(good.size() / 2, "\n");
  std::string unpadded = good.substr(0, good.find('='));
  const std::string data_url = "data:image/png;base64," + good;
  for (const std::string& text : {with_break, unpadded, data_url}) {
    auto got = texture_image_from_text(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ImageErrorKind::Base64) << got.error().message;
  }
}

TEST(TextureText, OverlongTextIsRefusedBeforeDecoding) {
  const std::string good = base64_of_file("png/rgba_4x3.png");
  DecodeLimits limits;
  limits.max_encoded_bytes = 16;
  auto got = texture_image_from_text(good, limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ImageErrorKind::LimitExceeded);
  // Even invalid base64 of that length is refused for its size.
  EXPECT_EQ(texture_image_from_text(std::string(400, '!'), limits).error().kind,
            ImageErrorKind::LimitExceeded);
}

}  // namespace
}  // namespace olvex::utils::image
