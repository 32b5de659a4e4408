// BMP pixels are decoded by stb_image, whose implementation is compiled here and only here,
// restricted to BMP (libpng, libjpeg, giflib and libwebp handle the other formats).

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
// The launcher's own pixel cap bounds the picture; stb's default of 2^24 per side would be a
// second, narrower limit on width alone.
#define STBI_MAX_DIMENSIONS (1 << 29)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <climits>
#include <memory>
#include <vector>

#include "utils/image/bmp_layout.hpp"

namespace olvex::utils::image::detail {

// Each size check comes before the reads it covers: 18 bytes are enough for the two fields read
// first, and the rest waits until the header's kind is known. The "BM" signature is not tested
// here.
Result<BmpLayout, ImageError> parse_bmp_layout(Bytes file) {
  if (file.size() < 18) return fail(malformed("BMP", "truncated header"));
  BmpLayout layout;
  layout.pixel_offset = read_u32le(file, 10);
  layout.header_size = read_u32le(file, 14);
  std::int64_t height = 0;
  // This short header has unsigned 16-bit sides and no compression field, so such a picture is
  // never top-down and its compression stays at kBmpRgb.
  if (layout.header_size == 12) {
    if (file.size() < 26) return fail(malformed("BMP", "truncated header"));
    layout.width = read_u16le(file, 18);
    height = read_u16le(file, 20);
    layout.bits_per_pixel = read_u16le(file, 24);
  } else if (layout.header_size == 40 || layout.header_size == 52 || layout.header_size == 56 ||
             layout.header_size == 108 || layout.header_size == 124) {
    if (file.size() < 14 + std::size_t{layout.header_size}) {
      return fail(malformed("BMP", "truncated header"));
    }
    const auto width = static_cast<std::int32_t>(read_u32le(file, 18));
    if (width <= 0) return fail(malformed("BMP", "bad width"));
    layout.width = static_cast<std::uint64_t>(width);
    // The sign gives the row order. The value is held in 64 bits so that negating the smallest
    // 32-bit number below cannot overflow.
    height = static_cast<std::int32_t>(read_u32le(file, 22));
    layout.bits_per_pixel = read_u16le(file, 28);
    layout.compression = read_u32le(file, 30);
  } else {
    return fail(malformed("BMP", "unsupported header"));
  }
  // A zero width gets this far only from the 12-byte header; the other branch has already refused
  // it.
  if (height == 0 || layout.width == 0) return fail(malformed("BMP", "image has no pixels"));
  layout.top_down = height < 0;
  layout.height = static_cast<std::uint64_t>(height < 0 ? -height : height);

  // Only layouts with rows of a fixed length pass. Run-length compressed pixels have no such
  // stride, and the check for missing rows would mean nothing for them.
  switch (layout.bits_per_pixel) {
    case 1: case 4: case 8: case 24:
      if (layout.compression != kBmpRgb) return fail(malformed("BMP", "unsupported compression"));
      break;
    case 16: case 32:
      if (layout.compression != kBmpRgb && layout.compression != kBmpBitfields) {
        return fail(malformed("BMP", "unsupported compression"));
      }
      break;
    default:
      return fail(malformed("BMP", "unsupported bit depth"));
  }
  // Bits are rounded up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes a row.
  layout.row_stride = (layout.width * layout.bits_per_pixel + 31) / 32 * 4;
  if (layout.pixel_offset < 14 + std::uint64_t{layout.header_size}) {
    return fail(malformed("BMP", "bad pixel offset"));
  }
  return layout;
}

// The layout must come from a successful parse, which makes the stride at least 4 and the division
// valid. With 100 bytes after the pixel offset and a stride of 12, 8 rows are present. The padding
// of the last row must be there too.
bool bmp_pixels_present(const BmpLayout& layout, std::uint64_t file_size) {
  // Compared through a division: stride times height may not fit 64 bits.
  const std::uint64_t available =
      file_size > layout.pixel_offset ? file_size - layout.pixel_offset : 0;
  return available / layout.row_stride >= layout.height;
}

namespace {

// Returns the buffer through stb's own release function on each way out of the decoder.
struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

Result<TextureImage, ImageError> decode_bmp(Bytes data, const DecodeLimits& limits) {
  OLVEX_TRY(const BmpLayout layout, parse_bmp_layout(data));
  // stb decodes into a buffer of its own, which is then copied: two pictures at once.
  OLVEX_TRY(const std::size_t bytes, checked_pixel_bytes(layout.width, layout.height, limits, 2));
  if (!bmp_pixels_present(layout, data.size())) return fail(malformed("BMP", "truncated pixel data"));
  // stb takes the length as an int, so a larger size would not survive the cast below.
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(ImageError{ImageErrorKind::LimitExceeded, "BMP file too large"});
  }
  // The final argument, 4, asks for RGBA whatever the file holds; `channels` receives the file's
  // own count and is not used.
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> decoded(stbi_load_from_memory(
      data.data(), static_cast<int>(data.size()), &width, &height, &channels, 4));
  if (!decoded) {
    const char* reason = stbi_failure_reason();
    return fail(malformed("BMP", reason != nullptr ? reason : "decoding failed"));
  }
  // The copy below takes its length from the parsed layout, not from stb. If the two disagreed on
  // the size, it could run past the end of stb's buffer.
  if (static_cast<std::uint64_t>(width) != layout.width ||
      static_cast<std::uint64_t>(height) != layout.height) {
    return fail(malformed("BMP", "inconsistent size"));
  }
  std::vector<std::uint8_t> pixels(decoded.get(), decoded.get() + bytes);
  return TextureImage::from_rgba(static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height), std::move(pixels));
}

}  // namespace olvex::utils::image::detail
