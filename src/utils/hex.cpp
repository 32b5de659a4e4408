/*
 * Writes bytes as lower-case hex and checks the form of SHA-1 text.
 */
#include "utils/hex.hpp"

namespace olvex::utils {

std::string hex_lower(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) append_hex_byte(out, byte);
  return out;
}

std::string hex_lower(std::string_view bytes) {
  // The cast to unsigned char selects the span overload, so both give the same digits: byte 0xAF
  // becomes "af".
  return hex_lower(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

bool is_sha1_hex(std::string_view text, Sha1HexRule rule) noexcept {
  if (text.size() != 40) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    // Under strict_lower a single "A" rejects the text.
    if (!(digit || lower || (upper && rule == Sha1HexRule::any_case))) return false;
  }
  return true;
}

}  // namespace olvex::utils
