/*
 * Builds an icon file in memory: a 6-byte header, one 16-byte directory entry, then the PNG.
 * Fields are appended in file order with the low byte first, so the sequence of calls is itself
 * the layout and must not be rearranged.
 */
#include "utils/image/ico_encode.hpp"

#include "utils/image/png_encode.hpp"

namespace olvex::utils::image {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

}  // namespace

Result<std::vector<std::uint8_t>, ImageError> encode_ico(const TextureImage& image) {
  // The directory has a single byte for each side, which cannot express more than 256.
  if (image.empty() || image.width() > 256 || image.height() > 256) {
    return fail(ImageError{ImageErrorKind::Encoding, "an icon holds pictures of 1 to 256 pixels a side"});
  }
  // Encoded before anything is written, because the entry has to state its length.
  OLVEX_TRY(const std::vector<std::uint8_t> png, encode_png_texture(image.pixels(), image.width(), image.height()));
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + kEntrySize + png.size());
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // an icon, not a cursor
  put_u16(out, 1);  // one picture
  // A side of 256 is written as 0.
  out.push_back(static_cast<std::uint8_t>(image.width() & 0xFF));
  out.push_back(static_cast<std::uint8_t>(image.height() & 0xFF));
  out.push_back(0);  // no palette
  out.push_back(0);  // reserved
  put_u16(out, 1);   // colour planes
  put_u16(out, 32);  // bits per pixel
  put_u32(out, static_cast<std::uint32_t>(png.size()));
  // The picture starts right after the single entry, at 6 + 16 = 22.
  put_u32(out, static_cast<std::uint32_t>(kHeaderSize + kEntrySize));
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

}  // namespace olvex::utils::image
