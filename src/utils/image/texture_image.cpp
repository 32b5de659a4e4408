#include "utils/image/texture_image.hpp"

#include <string>

namespace olvex::utils::image {

Result<TextureImage, ImageError> TextureImage::from_rgba(std::uint32_t width,
                                                         std::uint32_t height,
                                                         std::vector<std::uint8_t> rgba) {
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (rgba.size() != expected) {
    return fail(ImageError{ImageErrorKind::Malformed,
                           "pixel buffer of " + std::to_string(rgba.size()) + " bytes does not fit " +
                               std::to_string(width) + "x" + std::to_string(height) + " RGBA"});
  }
  return TextureImage(width, height, std::move(rgba));
}

Result<std::size_t, ImageError> checked_pixel_bytes(std::uint64_t width, std::uint64_t height,
                                                    const DecodeLimits& limits, unsigned copies) {
  if (width == 0 || height == 0) {
    return fail(ImageError{ImageErrorKind::Malformed, "image has no pixels"});
  }
  std::uint64_t bytes = 0;
  const bool overflow = __builtin_mul_overflow(width, height, &bytes) ||
                        __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes);
  std::uint64_t total = 0;
  if (overflow || width > UINT32_MAX || height > UINT32_MAX ||
      __builtin_mul_overflow(bytes, std::uint64_t{copies}, &total) ||
      total > limits.max_pixel_bytes) {
    return fail(ImageError{ImageErrorKind::LimitExceeded,
                           "image of " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels exceeds the memory limit of " +
                               std::to_string(limits.max_pixel_bytes) + " bytes"});
  }
  return static_cast<std::size_t>(bytes);
}

}  // namespace olvex::utils::image
