#pragma once
// The failure of a texture image operation: what went wrong, in a kind callers can test, and
// a readable message that becomes the error text of the enclosing record.

#include <cstdint>
#include <string>

namespace olvex::utils::image {

enum class ImageErrorKind : std::uint8_t {
  Base64,         // the text is not canonical padded standard base64
  UnknownFormat,  // the bytes start like none of the accepted picture formats
  LimitExceeded,  // the input or the decoded picture is larger than allowed
  Malformed,      // the picture is damaged, truncated or uses an unsupported feature
  Encoding,       // writing the PNG failed
};

struct ImageError {
  ImageErrorKind kind = ImageErrorKind::Malformed;
  std::string message;

  friend bool operator==(const ImageError&, const ImageError&) = default;
};

inline std::string olvex_message(const ImageError& error) { return error.message; }

}  // namespace olvex::utils::image
