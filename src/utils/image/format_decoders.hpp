#pragma once
// The per-format decoders behind decode_image. Each gets data already known to start with its
// format's signature and already under the encoded-size cap; each checks the pixel cap itself
// from the declared dimensions before allocating.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "utils/image/image_error.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image::detail {

using Bytes = std::span<const std::uint8_t>;

Result<TextureImage, ImageError> decode_png(Bytes data, const DecodeLimits& limits);
Result<TextureImage, ImageError> decode_jpeg(Bytes data, const DecodeLimits& limits);
Result<TextureImage, ImageError> decode_gif(Bytes data, const DecodeLimits& limits);
Result<TextureImage, ImageError> decode_webp(Bytes data, const DecodeLimits& limits);
Result<TextureImage, ImageError> decode_bmp(Bytes data, const DecodeLimits& limits);
Result<TextureImage, ImageError> decode_ico(Bytes data, const DecodeLimits& limits);

inline ImageError malformed(const char* format, std::string_view detail) {
  std::string message = "invalid ";
  message += format;
  message += " image: ";
  message += detail;
  return ImageError{ImageErrorKind::Malformed, std::move(message)};
}

inline std::uint16_t read_u16le(Bytes d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
inline std::uint32_t read_u32le(Bytes d, std::size_t at) {
  return std::uint32_t{d[at]} | (std::uint32_t{d[at + 1]} << 8) |
         (std::uint32_t{d[at + 2]} << 16) | (std::uint32_t{d[at + 3]} << 24);
}

}  // namespace olvex::utils::image::detail
