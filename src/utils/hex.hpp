#pragma once
// Bytes as hexadecimal text, high nibble first (digests, random tokens, cookie names, escapes),
// and the check of a SHA-1 text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace olvex::utils {

enum class HexCase { lower, upper };

// The digit of one nibble (0 to 15).
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::lower) noexcept {
  constexpr char kLower[] = "0123456789abcdef";
  constexpr char kUpper[] = "0123456789ABCDEF";
  return (letters == HexCase::lower ? kLower : kUpper)[value & 0x0F];
}

// Two digits for one byte, appended to `out`.
inline void append_hex_byte(std::string& out, unsigned char byte, HexCase letters = HexCase::lower) {
  out.push_back(hex_digit(byte >> 4, letters));
  out.push_back(hex_digit(byte, letters));
}

// Two lower-case digits for every byte.
std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

// Which letters a SHA-1 text may hold. Names the launcher made itself (a digest it wrote, a file
// named by its digest) are `strict_lower`; digests a remote manifest or a record brings are
// `any_case` where the caller compares them without regard to case or lowers them first.
enum class Sha1HexRule { strict_lower, any_case };

// Exactly 40 hexadecimal digits under the rule.
bool is_sha1_hex(std::string_view text, Sha1HexRule rule) noexcept;

}  // namespace olvex::utils
