/*
 * Decodes small sample pictures of every supported format and compares them with pixels computed
 * from formulas. The table in cases() names the file, format, size and pixel function, and most
 * tests walk it: once for the plain decode, then for every cut length, for damaged bytes and for
 * size limits. The remaining tests cover unknown data, prepared corrupt files and the size
 * arithmetic. Failures are told apart by ImageErrorKind, so a refusal for size must not look like
 * damaged or unknown data.
 */
#include "utils/image/image_decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/test_data.hpp"
#include "utils/image/image_patterns.hpp"

namespace olvex::utils::image {
namespace {

using testing::grey_pixel;
using testing::grey_quadrant_pixel;
using testing::pattern_pixel;
using testing::quadrant_pixel;
using testing::Rgba;
using Bytes = std::vector<std::uint8_t>;
using PixelFn = std::function<Rgba(std::uint32_t, std::uint32_t)>;

Bytes load(const std::string& name) {
  const std::string raw = olvex::test::read_data_file("images/" + name);
  return Bytes(raw.begin(), raw.end());
}

// One sample file with what decoding it must give. The pixel function is asked for each compared
// position, so no decoded reference picture has to be stored.
struct Expected {
  const char* file;
  ImageFormat format;
  std::uint32_t width, height;
  PixelFn pixel;
  // The largest accepted difference; a channel that is off by exactly this much still passes.
  int tolerance;      // per channel, for lossy formats
  int inset = 0;      // lossy chroma bleeds at the quadrant edges: compare away from them
};

// For formats or files that carry no alpha: the decoder must fill in 255.
Rgba opaque(Rgba p) { return {p.r, p.g, p.b, 255}; }
Rgba grey(std::uint8_t v, std::uint8_t a = 255) { return {v, v, v, a}; }

Rgba gif_frame_pixel(std::uint32_t x, std::uint32_t y) {
  // 6x5 screen; the first frame is 4x3 at (1,1), colour 0 transparent.
  if (x < 1 || y < 1 || x > 4 || y > 3) return {0, 0, 0, 0};
  // The position is taken relative to the frame, and the check above keeps x - 1 and y - 1 from
  // wrapping below zero. At (2,1) the index is 3, which gives the colour (96, 140, 125).
  const int i = static_cast<int>(((x - 1) * 3 + (y - 1) * 5) % 8);
  if (i == 0) return {0, 0, 0, 0};
  return {static_cast<std::uint8_t>(i * 32), static_cast<std::uint8_t>(200 - i * 20),
          static_cast<std::uint8_t>(50 + i * 25), 255};
}

// The PNG sample is expected with these alpha values, while the bitmap sample uses the same
// colours made opaque.
const Rgba kPalette[] = {{10, 20, 30, 0}, {200, 0, 0, 128}, {0, 200, 0, 255}, {0, 0, 200, 255}};

const std::vector<Expected>& cases() {
  // Built on the first call and then shared by the tests, which only read it.
  static const std::vector<Expected> all = {
      {"png/rgba_4x3.png", ImageFormat::Png, 4, 3, pattern_pixel, 0},
      {"png/grey_4x3.png", ImageFormat::Png, 4, 3,
       [](auto x, auto y) { return grey(grey_pixel(x, y)); }, 0},
      {"png/grey_alpha_4x3.png", ImageFormat::Png, 4, 3,
       [](auto x, auto y) { return grey(grey_pixel(x, y), pattern_pixel(x, y).a); }, 0},
      {"png/rgb16_4x3.png", ImageFormat::Png, 4, 3,
       [](auto x, auto y) { return opaque(pattern_pixel(x, y)); }, 0},
      {"png/palette_trns_4x3.png", ImageFormat::Png, 4, 3,
       [](auto x, auto y) { return kPalette[(x + y) % 4]; }, 0},
      {"png/grey_1bit_8x2.png", ImageFormat::Png, 8, 2,
       [](auto x, auto y) {
         // The highest bit is the leftmost pixel: in row 0, x = 0 reads a 1 and gives 255, and x =
         // 1 reads a 0 and gives 0.
         const unsigned rows[] = {0b10110010, 0b01001101};
         return grey((rows[y] >> (7 - x)) & 1 ? 255 : 0);
       },
       0},
      {"png/interlaced_9x9.png", ImageFormat::Png, 9, 9, pattern_pixel, 0},
      {"jpeg/rgb_16x16.jpg", ImageFormat::Jpeg, 16, 16, quadrant_pixel, 6},
      {"jpeg/progressive_16x16.jpg", ImageFormat::Jpeg, 16, 16, quadrant_pixel, 6},
      {"jpeg/grey_16x16.jpg", ImageFormat::Jpeg, 16, 16,
       [](auto x, auto y) { return grey(grey_quadrant_pixel(x, y)); }, 3},
      {"jpeg/cmyk_16x16.jpg", ImageFormat::Jpeg, 16, 16, quadrant_pixel, 6},
      {"gif/two_frames_6x5.gif", ImageFormat::Gif, 6, 5, gif_frame_pixel, 0},
      {"gif/interlaced_3x10.gif", ImageFormat::Gif, 3, 10,
       [](auto, auto y) {
         // The colour depends on the row alone, so rows put back in the wrong order show up. Row 9
         // has index 1 and the colour (30, 225, 10).
         const int i = static_cast<int>(y % 8);
         return Rgba{static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(255 - i * 30),
                     static_cast<std::uint8_t>(i * 10), 255};
       },
       0},
      {"webp/lossless_4x3.webp", ImageFormat::WebP, 4, 3, pattern_pixel, 0},
      {"webp/lossy_16x16.webp", ImageFormat::WebP, 16, 16, quadrant_pixel, 16, 2},
      {"webp/animated_4x3.webp", ImageFormat::WebP, 4, 3, pattern_pixel, 0},
      {"bmp/rgb24_3x2.bmp", ImageFormat::Bmp, 3, 2,
       [](auto x, auto y) { return opaque(pattern_pixel(x, y)); }, 0},
      {"bmp/bgra32_topdown_4x3.bmp", ImageFormat::Bmp, 4, 3, pattern_pixel, 0},
      {"bmp/pal8_4x3.bmp", ImageFormat::Bmp, 4, 3,
       [](auto x, auto y) { return opaque(kPalette[(x + y) % 4]); }, 0},
      {"ico/dib32_4x3.ico", ImageFormat::Ico, 4, 3, pattern_pixel, 0},
      {"ico/dib24_mask_4x4.ico", ImageFormat::Ico, 4, 4,
       [](auto x, auto y) {
         // The 24-bit colours have no alpha, so transparency comes from the mask alone: (0,0),
         // (1,2) and (3,0) are among the pixels it hides.
         Rgba p = opaque(pattern_pixel(x, y));
         if ((x + y) % 3 == 0) p.a = 0;
         return p;
       },
       0},
      // The larger entry (a 16x16 PNG) wins over the 4x3 bitmap.
      {"ico/png_and_dib.ico", ImageFormat::Ico, 16, 16, pattern_pixel, 0},
  };
  return all;
}

void expect_pixels(const TextureImage& image, const Expected& c) {
  // A failed ASSERT leaves only this helper, and the calling test goes on with the next file.
  // These three must hold before the loops index into the pixel data.
  ASSERT_EQ(image.width(), c.width) << c.file;
  ASSERT_EQ(image.height(), c.height) << c.file;
  ASSERT_EQ(image.pixels().size(), std::size_t{c.width} * c.height * 4) << c.file;
  int mismatches = 0;
  // The bounds are unsigned, so an inset larger than the picture would wrap round instead of
  // giving an empty range.
  for (std::uint32_t y = c.inset; y < c.height - c.inset; ++y) {
    for (std::uint32_t x = c.inset; x < c.width - c.inset; ++x) {
      // Skips the band around the middle of a 16-pixel picture. With an inset of 2 the columns 6
      // to 9 are left out, and together with the loop bounds 2 to 5 and 10 to 13 are compared.
      if (c.inset > 0 && (x + c.inset >= 8 && x < 8u + c.inset)) continue;
      if (c.inset > 0 && (y + c.inset >= 8 && y < 8u + c.inset)) continue;
      const Rgba want = c.pixel(x, y);
      // Pixels lie row by row, four bytes each: in a picture 4 wide, (1,2) starts at byte (2 * 4 +
      // 1) * 4 = 36.
      const std::uint8_t* got = image.pixels().data() + (std::size_t{y} * c.width + x) * 4;
      const int w[] = {want.r, want.g, want.b, want.a};
      for (int k = 0; k < 4; ++k) {
        // Reports at most five channels per picture, which keeps a wholly wrong decode readable;
        // the first one already fails the test.
        if (std::abs(got[k] - w[k]) > c.tolerance && ++mismatches <= 5) {
          ADD_FAILURE() << c.file << " pixel (" << x << "," << y << ") channel " << k << ": got "
                        << int(got[k]) << ", want " << w[k];
        }
      }
    }
  }
}

TEST(ImageDecode, EachFormatGivesTheExpectedRgbaPixels) {
  for (const auto& c : cases()) {
    const Bytes data = load(c.file);
    EXPECT_EQ(detect_image_format(data), c.format) << c.file;
    auto image = decode_image(data);
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    expect_pixels(*image, c);
  }
}

TEST(ImageDecode, UnrecognisedDataIsRefused) {
  // The explicit lengths keep zero bytes in the strings, which would otherwise end there. Several
  // inputs come close to a known signature, such as "GIF88a" or a RIFF header ending in "WEBX".
  const std::vector<std::string> inputs = {
      "", "hello", std::string("II*\0", 4), std::string("\x89PN", 3), "RIFF....WEBX",
      "GIF88a", std::string("\0\0\2\0", 4)};
  for (const auto& input : inputs) {
    const Bytes data(input.begin(), input.end());
    EXPECT_EQ(detect_image_format(data), ImageFormat::Unknown) << input;
    auto image = decode_image(data);
    ASSERT_FALSE(image) << input;
    EXPECT_EQ(image.error().kind, ImageErrorKind::UnknownFormat);
  }
}

// No prefix of a picture may decode to anything but the whole picture: a truncated file fails,
// it never yields padded or half-drawn pixels.
TEST(ImageDecode, TruncatedFilesFailCleanly) {
  for (const auto& c : cases()) {
    const Bytes full = load(c.file);
    auto whole = decode_image(full);
    ASSERT_TRUE(whole) << c.file;
    // Covers every cut from the empty file up to one byte short of the whole.
    for (std::size_t len = 0; len < full.size(); ++len) {
      const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
      auto got = decode_image(prefix);
      // A cut may still decode when it removes only bytes the picture does not need, but then the
      // result must equal the whole picture.
      if (got) {
        EXPECT_EQ(*got, *whole) << c.file << " cut at " << len << " of " << full.size();
      } else {
        // A shortened file must not be mistaken for one that is too large.
        EXPECT_NE(got.error().kind, ImageErrorKind::LimitExceeded) << c.file << " cut at " << len;
      }
    }
    // The loop would also accept success at half length, so this demands a failure there.
    EXPECT_FALSE(decode_image(Bytes(full.begin(), full.begin() + full.size() / 2)))
        << c.file << " cut in half";
  }
}

// Every single damaged byte of every test file: decoding may fail or succeed, never crash.
TEST(ImageDecode, DamagedBytesNeverCrash) {
  for (const auto& c : cases()) {
    Bytes data = load(c.file);
    for (std::size_t i = 0; i < data.size(); ++i) {
      // The three masks invert all bits, the lowest bit and the highest bit of the byte.
      for (const std::uint8_t flip : {0xFF, 0x01, 0x80}) {
        data[i] ^= flip;
        auto got = decode_image(data);
        if (got) {
          // Damage may change the size, so the buffer is measured against the size the result
          // itself reports.
          EXPECT_EQ(got->pixels().size(), std::size_t{got->width()} * got->height() * 4);
        }
        // Applying the same mask again restores the byte, so just one byte is damaged at a time.
        data[i] ^= flip;
      }
    }
  }
}

TEST(ImageDecode, CorruptFilesFail) {
  auto bad_crc = decode_image(load("corrupt/bad_crc.png"));
  ASSERT_FALSE(bad_crc);
  EXPECT_EQ(bad_crc.error().kind, ImageErrorKind::Malformed);
  EXPECT_TRUE(bad_crc.error().message.starts_with("invalid PNG image: ")) << bad_crc.error().message;

  // Valid signatures followed by garbage.
  const std::vector<std::string> starts = {
      std::string("\x89PNG\r\n\x1a\n", 8), "\xff\xd8\xff", "GIF89a",
      std::string("RIFF\x10\0\0\0WEBP", 12), "BM", std::string("\0\0\1\0", 4)};
  for (const auto& start : starts) {
    const std::string raw = start + std::string(64, 'Z');
    auto got = decode_image(Bytes(raw.begin(), raw.end()));
    ASSERT_FALSE(got) << raw;
    // Malformed, and not UnknownFormat, shows that the signature was recognised and the failure
    // came from the content behind it.
    EXPECT_EQ(got.error().kind, ImageErrorKind::Malformed) << got.error().message;
  }
}

TEST(ImageDecode, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  for (const char* file : {"corrupt/huge_dims.png", "corrupt/huge_dims.jpg",
                           "corrupt/huge_dims.gif", "corrupt/huge_dims.webp"}) {
    auto got = decode_image(load(file));
    ASSERT_FALSE(got) << file;
    EXPECT_EQ(got.error().kind, ImageErrorKind::LimitExceeded) << file << ": " << got.error().message;
    // The limit is 512 * 1024 * 1024 bytes, the default that applies when the caller passes no
    // limits.
    EXPECT_NE(got.error().message.find("exceeds the memory limit of 536870912 bytes"),
              std::string::npos)
        << got.error().message;
  }
}

TEST(ImageDecode, PixelCapIsCheckedFromTheDeclaredSize) {
  for (const auto& c : cases()) {
    const Bytes data = load(c.file);
    const std::uint64_t bytes = std::uint64_t{c.width} * c.height * 4;
    DecodeLimits tight;
    // One byte too few for the finished picture: a 4x3 file needs 48 bytes and gets 47.
    tight.max_pixel_bytes = bytes - 1;
    auto refused = decode_image(data, tight);
    ASSERT_FALSE(refused) << c.file;
    EXPECT_EQ(refused.error().kind, ImageErrorKind::LimitExceeded) << c.file;
  }
  // Exactly at the cap is allowed for a decoder that needs one buffer.
  DecodeLimits exact;
  // Width 4, height 3 and four bytes per pixel make 48, so the limit itself is still allowed.
  exact.max_pixel_bytes = 4 * 3 * 4;
  EXPECT_TRUE(decode_image(load("png/rgba_4x3.png"), exact));
}

TEST(ImageDecode, EncodedCapIsCheckedFirst) {
  const Bytes data = load("png/rgba_4x3.png");
  DecodeLimits limits;
  limits.max_encoded_bytes = data.size();
  EXPECT_TRUE(decode_image(data, limits));
  // One byte below the file's size turns the same call into a refusal, which makes this limit
  // inclusive as well.
  limits.max_encoded_bytes = data.size() - 1;
  auto refused = decode_image(data, limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ImageErrorKind::LimitExceeded);
  // Even data of no known format is refused for its size before anything else.
  const Bytes junk(100, 0x42);
  // The junk has 100 bytes. Without this limit it would be an unknown format, so LimitExceeded
  // proves the order of the checks.
  limits.max_encoded_bytes = 99;
  EXPECT_EQ(decode_image(junk, limits).error().kind, ImageErrorKind::LimitExceeded);
}

TEST(ImageDecode, PixelByteArithmeticDoesNotOverflow) {
  const DecodeLimits limits;
  // The product of both sides still fits in 64 bits, but four times that does not; a wrapped
  // result could slip under the limit.
  EXPECT_EQ(checked_pixel_bytes(0xFFFFFFFFu, 0xFFFFFFFFu, limits).error().kind,
            ImageErrorKind::LimitExceeded);
  // A width cut down to 32 bits would become 0 here and be reported as Malformed instead.
  EXPECT_EQ(checked_pixel_bytes(std::uint64_t{1} << 40, 1, limits).error().kind,
            ImageErrorKind::LimitExceeded);
  // A side of zero counts as a damaged picture, not as one that needs no memory.
  EXPECT_EQ(checked_pixel_bytes(0, 5, limits).error().kind, ImageErrorKind::Malformed);
  // 2^13 * 2^14 pixels of four bytes are 2^29 bytes, exactly the default limit. Passing 2 as the
  // last argument makes the same size too large, and one more column, 65536 bytes, does so as
  // well.
  EXPECT_EQ(*checked_pixel_bytes(8192, 16384, limits), std::size_t{512} << 20);
  EXPECT_FALSE(checked_pixel_bytes(8192, 16384, limits, 2));
  EXPECT_FALSE(checked_pixel_bytes(8193, 16384, limits));
}

}  // namespace
}  // namespace olvex::utils::image
