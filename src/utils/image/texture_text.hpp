#pragma once
// The one text form of a texture image inside JSON records: base64 (standard alphabet, padded,
// one line, no prefix) of the picture encoded as PNG; the empty text for a zero-sized image.

#include <string>
#include <string_view>

#include "utils/image/image_error.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

// "" for a zero-sized image, else base64 of encode_png_texture's bytes.
Result<std::string, ImageError> texture_image_serialize(const TextureImage& image);

// Strict base64 decoding, then any accepted picture format, converted to RGBA. The empty text
// is not an image. Texts that could only decode to more than limits.max_encoded_bytes are
// refused before decoding.
Result<TextureImage, ImageError> texture_image_from_text(std::string_view text,
                                                         const DecodeLimits& limits = {});

}  // namespace olvex::utils::image
