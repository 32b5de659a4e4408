#pragma once
// UtcTime: an instant held in UTC with nanoseconds, read from and written as RFC 3339 text.
//
//   parse_rfc3339("2030-01-01T08:00:00+08:00")   // 2030-01-01T00:00:00Z
//   format_rfc3339_z(t)        // "2030-01-01T00:00:00.250Z" (fraction only when not zero,
//                              // with 3, 6 or 9 digits)
//   format_rfc3339_offset(t)   // the same with "+00:00" in place of "Z"
// As a JSON member it is a string, read in any offset and written in the "Z" form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"

namespace olvex::utils {

struct UtcTime {
  std::int64_t seconds = 0;      // since 1970-01-01T00:00:00Z
  std::uint32_t nanoseconds = 0;  // 0 to 999 999 999

  static UtcTime now();

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

// A date, "T" (or "t" or a space), a time with an optional fraction, and "Z" or a signed
// hh:mm offset; nothing for anything else (the year 0000 to 9999).
std::optional<UtcTime> parse_rfc3339(std::string_view text);
std::string format_rfc3339_z(const UtcTime& time);
std::string format_rfc3339_offset(const UtcTime& time);

OLVEX_JSON_DECLARE(UtcTime)

}  // namespace olvex::utils
