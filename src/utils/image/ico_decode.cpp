/*
 * Decodes one picture out of an icon file. The directory is searched for the best entry and that
 * entry's bytes are cut out; a PNG goes straight to the PNG decoder. Anything else is taken as a
 * bitmap without a file header: decode_dib puts a header in front, lets decode_bmp read the
 * colours and then applies the transparency mask stored after them. Offsets in decode_dib count
 * from the start of that rebuilt file, 14 bytes more than in the icon's own data.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/image/bmp_layout.hpp"

namespace olvex::utils::image::detail {

namespace {

constexpr std::size_t kDirectoryEntrySize = 16;

struct IcoEntry {
  std::uint32_t width;   // 0 in the directory means 256
  std::uint32_t height;
  std::uint16_t bits_per_pixel;
  std::uint32_t size;
  std::uint32_t offset;
};

bool is_png(Bytes data) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return data.size() >= sizeof kSignature &&
         std::memcmp(data.data(), kSignature, sizeof kSignature) == 0;
}

// The largest entry, the deepest colour among equals.
Result<IcoEntry, ImageError> best_entry(Bytes data) {
  if (data.size() < 6) return fail(malformed("ICO", "truncated header"));
  const std::uint16_t count = read_u16le(data, 4);
  if (count == 0) return fail(malformed("ICO", "no images in the file"));
  if (data.size() < 6 + std::size_t{count} * kDirectoryEntrySize) {
    return fail(malformed("ICO", "truncated directory"));
  }
  IcoEntry best{};
  bool found = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + i * kDirectoryEntrySize;
    IcoEntry e;
    e.width = data[at] == 0 ? 256 : data[at];
    e.height = data[at + 1] == 0 ? 256 : data[at + 1];
    e.bits_per_pixel = read_u16le(data, at + 6);
    e.size = read_u32le(data, at + 8);
    e.offset = read_u32le(data, at + 12);
    // The area is weighted by 64, so a depth below 64 only separates entries of equal area: 32 by
    // 32 gives 65568 at 32 bits and 65544 at 8 bits, while 48 by 48 at 4 bits gives 147460. On a
    // full tie the earlier entry stays.
    const auto key = [](const IcoEntry& x) {
      return std::uint64_t{x.width} * x.height * 64 + x.bits_per_pixel;
    };
    if (!found || key(e) > key(best)) best = e;
    found = true;
  }
  // Only the chosen entry has to lie inside the file. The sum is made in 64 bits so that it cannot
  // wrap, and decode_ico relies on it when it cuts out the bytes.
  if (std::uint64_t{best.offset} + best.size > data.size()) {
    return fail(malformed("ICO", "image data outside the file"));
  }
  return best;
}

// An icon's bitmap is a BMP without its file header, twice as tall as the picture: the colour
// rows, then a 1-bit mask whose set bits mark transparent pixels.
Result<TextureImage, ImageError> decode_dib(Bytes dib, const DecodeLimits& limits) {
  if (dib.size() < 16) return fail(malformed("ICO", "truncated bitmap header"));
  const std::uint32_t header_size = read_u32le(dib, 0);
  // Requiring 40 bytes also covers the reads up to offset 35 below, which the first check does
  // not.
  if (header_size < 40 || dib.size() < header_size) {
    return fail(malformed("ICO", "unsupported bitmap header"));
  }
  const auto stacked_height = static_cast<std::int32_t>(read_u32le(dib, 8));
  const std::uint16_t bits = read_u16le(dib, 14);
  const std::uint32_t compression = read_u32le(dib, 16);
  const std::uint32_t colors_used = read_u32le(dib, 32);
  if (stacked_height == 0 || stacked_height % 2 != 0 || stacked_height == INT32_MIN) {
    return fail(malformed("ICO", "bad bitmap height"));
  }
  // A stored height of 64 means a picture 32 high. The sign survives the halving, so a top-down
  // bitmap stays top-down.
  const std::int32_t height = stacked_height / 2;

  // A colour count of 0 stands for the full table: at 8 bits that is 256 entries of 4 bytes, which
  // puts the pixels at 14 + 40 + 1024 = 1078.
  std::uint64_t palette_entries = 0;
  if (bits <= 8) palette_entries = colors_used != 0 ? colors_used : (std::uint64_t{1} << bits);
  // After a 40-byte header the three colour masks follow as 12 extra bytes; longer headers hold
  // them inside.
  const std::uint64_t masks = header_size == 40 && compression == kBmpBitfields ? 12 : 0;
  const std::uint64_t pixel_offset = 14 + std::uint64_t{header_size} + masks + palette_entries * 4;
  if (pixel_offset - 14 > dib.size()) return fail(malformed("ICO", "truncated palette"));

  // A BMP file around it, with the picture's own height.
  std::vector<std::uint8_t> file(14 + dib.size());
  file[0] = 'B';
  file[1] = 'M';
  const auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  put32(2, static_cast<std::uint32_t>(file.size()));
  put32(10, static_cast<std::uint32_t>(pixel_offset));
  std::memcpy(file.data() + 14, dib.data(), dib.size());
  // Overwrites the height field of the copied header. With the doubled height the decoder would
  // take the mask for further rows of colour.
  put32(14 + 8, static_cast<std::uint32_t>(height));

  // Parsed here as well as inside decode_bmp, because the alpha scan and the mask need the stride
  // and the offsets.
  OLVEX_TRY(const BmpLayout layout, parse_bmp_layout(file));
  OLVEX_TRY(TextureImage colour, decode_bmp(file, limits));

  // 32-bit icons carry their own alpha; the mask matters only for the others, or when the
  // alpha bytes are all zero (the decoder then made the picture opaque).
  bool use_mask = bits < 32;
  if (bits == 32 && compression == kBmpRgb) {
    // The fourth byte of each stored pixel is its alpha; a single non-zero one is enough to ignore
    // the mask.
    use_mask = true;
    for (std::uint64_t row = 0; row < layout.height && use_mask; ++row) {
      const std::uint64_t at = layout.pixel_offset + row * layout.row_stride;
      for (std::uint64_t x = 0; x < layout.width; ++x) {
        if (file[at + x * 4 + 3] != 0) {
          use_mask = false;
          break;
        }
      }
    }
  }
  // One bit per pixel, padded to four bytes: a width of 48 needs 6 bytes and takes 8.
  const std::uint64_t mask_stride = (layout.width + 31) / 32 * 4;
  const std::uint64_t mask_offset = layout.pixel_offset + layout.row_stride * layout.height;
  // Returns before the mask is looked for, so a picture with its own alpha may come without one.
  if (!use_mask) return colour;
  if (file.size() < mask_offset || (file.size() - mask_offset) / mask_stride < layout.height) {
    return fail(malformed("ICO", "truncated transparency mask"));
  }
  std::vector<std::uint8_t> pixels(colour.pixels().begin(), colour.pixels().end());
  for (std::uint64_t row = 0; row < layout.height; ++row) {
    // Mask rows run in the same direction as the colour rows: in a bottom-up picture 32 high,
    // stored row 0 belongs to y = 31.
    const std::uint64_t y = layout.top_down ? row : layout.height - 1 - row;
    const std::uint8_t* mask = file.data() + mask_offset + row * mask_stride;
    for (std::uint64_t x = 0; x < layout.width; ++x) {
      // The highest bit is the leftmost pixel: x = 10 is in byte 1, shifted right by 5. Only the
      // alpha is cleared.
      if ((mask[x / 8] >> (7 - x % 8)) & 1) pixels[(y * layout.width + x) * 4 + 3] = 0;
    }
  }
  return TextureImage::from_rgba(colour.width(), colour.height(), std::move(pixels));
}

}  // namespace

Result<TextureImage, ImageError> decode_ico(Bytes data, const DecodeLimits& limits) {
  OLVEX_TRY(const IcoEntry entry, best_entry(data));
  // The sides given in the directory served only to choose; the picture's real size comes from its
  // own header.
  const Bytes image = data.subspan(entry.offset, entry.size);
  if (is_png(image)) return decode_png(image, limits);
  return decode_dib(image, limits);
}

}  // namespace olvex::utils::image::detail
