#pragma once
// PNG writing for texture images: RGBA (colour type 6), 8 bits, no interlacing, the fast
// deflate level, a filter chosen per row, and only the IHDR, IDAT and IEND chunks.

#include <cstdint>
#include <span>
#include <vector>

#include "utils/image/image_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

// `rgba` must hold exactly width x height x 4 bytes.
Result<std::vector<std::uint8_t>, ImageError> encode_png_texture(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width,
                                                                 std::uint32_t height);

}  // namespace olvex::utils::image
