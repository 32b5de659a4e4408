#include "utils/image/texture_text.hpp"

#include "utils/image/base64.hpp"
#include "utils/image/image_decode.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::utils::image {

Result<std::string, ImageError> texture_image_serialize(const TextureImage& image) {
  if (image.empty()) return std::string();
  OLVEX_TRY(const auto png, encode_png_texture(image.pixels(), image.width(), image.height()));
  return base64_encode(png);
}

Result<TextureImage, ImageError> texture_image_from_text(std::string_view text,
                                                         const DecodeLimits& limits) {
  if (base64_decoded_size_bound(text.size()) > limits.max_encoded_bytes + 2) {
    return fail(ImageError{ImageErrorKind::LimitExceeded,
                           "image text of " + std::to_string(text.size()) +
                               " characters exceeds the limit of " +
                               std::to_string(limits.max_encoded_bytes) + " bytes"});
  }
  OLVEX_TRY(const auto bytes, base64_decode(text));
  return decode_image(bytes, limits);
}

}  // namespace olvex::utils::image
