#pragma once
// UTF-8 decoding in the one forgiving form the error texts need: every ill-formed sequence
// stands for exactly one U+FFFD, replacing its maximal subpart (the rule of the Unicode
// standard, which is also what lossy conversion does in the launcher's pages), so a text
// built from paths or peer data always reaches a JSON string or a log line as valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::utils {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Decodes the scalar value that starts at text[pos] and moves pos past it. For an ill-formed
// sequence, moves pos past its maximal subpart (at least one byte) and returns nothing.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 form of a scalar value (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text) noexcept;

// The Unicode White_Space property: the ASCII blanks and controls, NEL, NBSP, the Ogham space
// mark, U+2000-U+200A, the line and paragraph separators, and the narrow, mathematical and
// ideographic spaces.
constexpr bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at either end; an ill-formed sequence is no white space.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;
// Empty, or nothing but Unicode white space; a byte that is not UTF-8 is not blank.
bool is_unicode_blank(std::string_view text) noexcept;

// The text with each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace olvex::utils
