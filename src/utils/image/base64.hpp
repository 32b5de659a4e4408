#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding, on one line.
// Decoding is strict: the length must be a multiple of four, padding must be exactly what the
// data needs, the unused bits of the last character must be zero, and any other character
// (line breaks and spaces included) is an error. So every text has at most one byte string,
// and every byte string exactly one text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/image/image_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::image {

std::string base64_encode(std::span<const std::uint8_t> data);

Result<std::vector<std::uint8_t>, ImageError> base64_decode(std::string_view text);

// Bytes that `text_length` characters of padded base64 decode to at most.
constexpr std::size_t base64_decoded_size_bound(std::size_t text_length) {
  return text_length / 4 * 3;
}

}  // namespace olvex::utils::image
