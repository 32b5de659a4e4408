#pragma once
// Reading a picture file into a TextureImage: PNG, JPEG, GIF (its first frame), WebP (the
// first frame of an animation), BMP and ICO (its largest entry), recognised by their first
// bytes. Every result is 8-bit RGBA: grey becomes equal red, green and blue, and a picture
// without alpha becomes opaque.

#include <cstdint>
#include <span>
#include <string_view>

#include "utils/image/image_error.hpp"
#include "utils/image/texture_image.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Bmp, Ico, Unknown };

std::string_view image_format_name(ImageFormat format) noexcept;

// The format whose signature `data` begins with; Unknown for anything else, empty data too.
ImageFormat detect_image_format(std::span<const std::uint8_t> data) noexcept;

// Refuses data over limits.max_encoded_bytes before looking at it, and pictures whose pixels
// would pass limits.max_pixel_bytes before allocating them. A damaged or truncated picture is
// an error, never a crash.
Result<TextureImage, ImageError> decode_image(std::span<const std::uint8_t> data,
                                              const DecodeLimits& limits = {});

}  // namespace olvex::utils::image
