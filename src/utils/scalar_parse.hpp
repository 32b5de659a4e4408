#pragma once
// Parsing integers and booleans from text with the rules, and the error texts, that the
// launcher's stored values and page arguments were always read with: an optional '+' (and
// '-' for signed types) followed by decimal digits only, no blanks, no radix prefix; the
// value must fit the type. Booleans are exactly "true" or "false".

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/error_codes.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

#define OLVEX_INT_PARSE_ERRORS(X)                          \
  X(Empty, "cannot parse integer from empty string")       \
  X(InvalidDigit, "invalid digit found in string")         \
  X(PosOverflow, "number too large to fit in target type") \
  X(NegOverflow, "number too small to fit in target type") \
  X(Zero, "number would be zero for non-zero type")
OLVEX_CODE_ENUM(IntParseError, OLVEX_INT_PARSE_ERRORS)

struct BoolParseError {
  friend bool operator==(const BoolParseError&, const BoolParseError&) = default;
};
inline constexpr std::string_view kBoolParseErrorMessage =
    "provided string was not `true` or `false`";
inline std::string olvex_message(const BoolParseError&) {
  return std::string(kBoolParseErrorMessage);
}

// Digits are taken from left to right and the first problem found wins: "999a" into a u8
// overflows before it reaches the 'a'; "99a" has an invalid digit.
template <std::integral T>
  requires(!std::same_as<T, bool>)
Result<T, IntParseError> parse_int(std::string_view text) {
  if (text.empty()) return fail(IntParseError::Empty);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    if (text.size() == 1) return fail(IntParseError::InvalidDigit);
    if (text.front() == '+') {
      text.remove_prefix(1);
    } else if constexpr (std::is_signed_v<T>) {
      negative = true;
      text.remove_prefix(1);
    }
  }
  const IntParseError overflow = negative ? IntParseError::NegOverflow : IntParseError::PosOverflow;
  T value = 0;
  for (const char c : text) {
    T shifted;
    const bool shift_overflowed = __builtin_mul_overflow(value, T{10}, &shifted);
    if (c < '0' || c > '9') return fail(IntParseError::InvalidDigit);
    if (shift_overflowed) return fail(overflow);
    const T digit = static_cast<T>(c - '0');
    const bool overflowed = negative ? __builtin_sub_overflow(shifted, digit, &value)
                                     : __builtin_add_overflow(shifted, digit, &value);
    if (overflowed) return fail(overflow);
  }
  return value;
}

Result<bool, BoolParseError> parse_bool(std::string_view text);

}  // namespace olvex::utils
