/*
 * Recognises an image by its first bytes and passes it to the decoder for that format. File names
 * and declared types play no part. decode_image checks the encoded size first, so oversized data
 * is refused before its format is looked at, and the decoders receive the same limits for their
 * own checks on the picture's dimensions.
 */
#include "utils/image/image_decode.hpp"

#include <cstring>
#include <string>

#include "utils/image/format_decoders.hpp"

namespace olvex::utils::image {

std::string_view image_format_name(ImageFormat format) noexcept {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    // Leaves the switch for the shared return, where a value outside the enumeration ends up too.
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

namespace {

// The length is compared first, so data shorter than the signature, or empty, simply does not
// match.
bool starts_with(std::span<const std::uint8_t> data, std::size_t at, std::string_view magic) {
  return data.size() >= at + magic.size() &&
         std::memcmp(data.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

ImageFormat detect_image_format(std::span<const std::uint8_t> data) noexcept {
  using namespace std::string_view_literals;
  if (starts_with(data, 0, "\x89PNG\r\n\x1a\n"sv)) return ImageFormat::Png;
  if (starts_with(data, 0, "\xff\xd8\xff"sv)) return ImageFormat::Jpeg;
  if (starts_with(data, 0, "GIF87a"sv) || starts_with(data, 0, "GIF89a"sv)) return ImageFormat::Gif;
  // Bytes 4 to 7 hold the RIFF length, which varies, so they are skipped; other RIFF files fail
  // the second test.
  if (starts_with(data, 0, "RIFF"sv) && starts_with(data, 8, "WEBP"sv)) return ImageFormat::WebP;
  if (starts_with(data, 0, "BM"sv)) return ImageFormat::Bmp;
  // The sv suffix is needed here: it keeps all four bytes, whereas a view made from a plain C
  // string would end at the first zero, be empty and match everything.
  if (starts_with(data, 0, "\0\0\1\0"sv)) return ImageFormat::Ico;
  return ImageFormat::Unknown;
}

Result<TextureImage, ImageError> decode_image(std::span<const std::uint8_t> data,
                                              const DecodeLimits& limits) {
  if (data.size() > limits.max_encoded_bytes) {
    return fail(ImageError{ImageErrorKind::LimitExceeded,
                           "image data of " + std::to_string(data.size()) +
                               " bytes exceeds the limit of " +
                               std::to_string(limits.max_encoded_bytes) + " bytes"});
  }
  // The detected signature is what the decoders count on, so a new format needs a case here as
  // well as a test in detect_image_format.
  switch (detect_image_format(data)) {
    case ImageFormat::Png: return detail::decode_png(data, limits);
    case ImageFormat::Jpeg: return detail::decode_jpeg(data, limits);
    case ImageFormat::Gif: return detail::decode_gif(data, limits);
    case ImageFormat::WebP: return detail::decode_webp(data, limits);
    case ImageFormat::Bmp: return detail::decode_bmp(data, limits);
    case ImageFormat::Ico: return detail::decode_ico(data, limits);
    case ImageFormat::Unknown: break;
  }
  return fail(ImageError{ImageErrorKind::UnknownFormat, "unrecognised image format"});
}

}  // namespace olvex::utils::image
