#pragma once
// The layout a BMP file declares. The pixel decoder reads missing bytes as zeros, so a
// truncated file must be refused from its layout before it is decoded.

#include <cstdint>

#include "utils/image/format_decoders.hpp"

namespace olvex::utils::image::detail {

struct BmpLayout {
  std::uint32_t header_size = 0;  // size of the info header after the 14-byte file header
  std::uint64_t width = 0;
  std::uint64_t height = 0;       // rows, whichever way they run
  bool top_down = false;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t compression = 0;
  std::uint64_t pixel_offset = 0;  // from the start of the file
  std::uint64_t row_stride = 0;    // bytes per stored row, padded to four
};

inline constexpr std::uint32_t kBmpRgb = 0;
inline constexpr std::uint32_t kBmpBitfields = 3;

// Parses the headers of a whole BMP file ("BM" and its 14-byte header first).
Result<BmpLayout, ImageError> parse_bmp_layout(Bytes file);

// Whether `file_size` bytes hold every pixel row the layout declares.
bool bmp_pixels_present(const BmpLayout& layout, std::uint64_t file_size);

}  // namespace olvex::utils::image::detail
