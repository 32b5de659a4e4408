#pragma once
// Writing a Windows icon file that holds one picture, stored as PNG (which Windows shows from
// Vista on) rather than as a bitmap.

#include <cstdint>
#include <vector>

#include "utils/image/image_error.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

// Pictures up to 256 by 256 pixels; larger ones, and empty ones, fail.
Result<std::vector<std::uint8_t>, ImageError> encode_ico(const TextureImage& image);

}  // namespace olvex::utils::image
