#pragma once
// TextureImage: a decoded picture in 8-bit straight-alpha RGBA, rows top to bottom, pixels
// left to right. It always holds exactly width x height x 4 bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/image/image_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

class TextureImage {
 public:
  // The zero-sized image (written as the empty text).
  TextureImage() = default;

  // Fails unless `rgba` holds exactly width x height x 4 bytes.
  static Result<TextureImage, ImageError> from_rgba(std::uint32_t width, std::uint32_t height,
                                                    std::vector<std::uint8_t> rgba);

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  std::span<const std::uint8_t> pixels() const noexcept { return pixels_; }
  bool empty() const noexcept { return width_ == 0 || height_ == 0; }

  friend bool operator==(const TextureImage&, const TextureImage&) = default;

 private:
  TextureImage(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
      : width_(width), height_(height), pixels_(std::move(rgba)) {}

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// As a JSON member: a string holding the text form (texture_text.hpp). Reading fails with the
// base64 or picture error; writing fails only if the PNG encoder does.
OLVEX_JSON_DECLARE(TextureImage)

// Caps that keep a hostile picture from exhausting memory. The encoded cap is checked before
// any decoding; the pixel cap bounds what a decoder allocates for the picture, checked from
// the declared size before anything is allocated.
struct DecodeLimits {
  std::size_t max_encoded_bytes = std::size_t{16} << 20;    // 16 MiB of picture file
  std::uint64_t max_pixel_bytes = std::uint64_t{512} << 20;  // 512 MiB of pixels
};

// width x height x 4 x `copies`, when it fits under the pixel cap (overflow-safe); a zero
// dimension is malformed. `copies` counts the full-size buffers a decoder needs at once.
Result<std::size_t, ImageError> checked_pixel_bytes(std::uint64_t width, std::uint64_t height,
                                                    const DecodeLimits& limits,
                                                    unsigned copies = 1);

}  // namespace olvex::utils::image
