#pragma once
// Trimming and blank tests over ASCII white space. Each reader names the characters its format
// treats as blank (a header value: space and tab; a properties line: space, tab, form feed and
// vertical tab); the default is every ASCII white space character. For Unicode white space see
// trim_unicode_white_space and is_unicode_blank (utf8_lossy.hpp).

#include <string_view>

namespace olvex::utils {

inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";
// Space, tab, carriage return and line feed: what separates the words of a shell line and the
// parts of a date text, and what stands around a line of os-release (a form feed or vertical tab
// there belongs to a word or a value).
inline constexpr std::string_view kLineBlanks = " \t\r\n";

// Whether `c` is one of `blanks`.
constexpr bool is_blank(char c, std::string_view blanks = kAsciiWhiteSpace) noexcept {
  return blanks.find(c) != std::string_view::npos;
}

// `text` without the leading and trailing characters of `blanks`.
constexpr std::string_view trim(std::string_view text, std::string_view blanks = kAsciiWhiteSpace) noexcept {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Empty, or nothing but characters of `blanks`.
constexpr bool blank(std::string_view text, std::string_view blanks = kAsciiWhiteSpace) noexcept {
  return text.find_first_not_of(blanks) == std::string_view::npos;
}

}  // namespace olvex::utils
