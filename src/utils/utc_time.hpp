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

// An RFC 2822 date and time, as mail and RSS write it: "Wed, 01 May 2024 16:30:00 +0800". The
// day name is optional, names are read in any case, the seconds and white space around the
// parts may be left out, a two-digit year is 1950 to 2049, and the zone is a signed hhmm offset
// or UT, GMT, the North American zones (EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a military
// letter (taken as +0000, as RFC 2822 says they cannot be trusted). Nothing may follow.
std::optional<UtcTime> parse_rfc2822(std::string_view text);

// A number that is a time: seconds since 1970 when it is at most 10,000,000,000, milliseconds
// otherwise, written in RFC 3339 with "+00:00" (fraction only when not zero). A time outside
// about 262,000 years either side of year 0 is written as the current time.
std::string format_timestamp_rfc3339(std::int64_t value);

OLVEX_JSON_DECLARE(UtcTime)

}  // namespace olvex::utils
