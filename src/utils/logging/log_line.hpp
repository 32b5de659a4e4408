#pragma once
// What a record is, which records pass, and the exact text of a log line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/logging/level.hpp"

namespace olvex::utils::logging {

// The record threshold of the launcher: ERROR, WARN and INFO pass.
inline constexpr Level kThreshold = Level::Info;

// Targets of the HTTP stack whose DEBUG chatter is dropped. The HTTP clients log the HTTP/2
// layer (nghttp2 beneath libcurl) under "nghttp2::..." and libcurl's own debug output under
// targets starting with "libcurl".
inline constexpr std::string_view kHttp2LayerTargetPrefix = "nghttp2::";
inline constexpr std::string_view kHttpClientUtilTargetPrefix = "libcurl";

struct RecordMeta {
  Level level = Level::Info;
  std::string_view target;
};

struct Record {
  Level level = Level::Info;
  std::string_view target;   // module path of the writer, e.g. app_lib::utils::logging
  std::string_view message;
};

// False (drop) exactly for DEBUG records of the two HTTP layers above (byte-wise,
// case-sensitive prefix test); true for everything else. The threshold applies separately.
bool log_target_filter(const RecordMeta& meta) noexcept;

// Threshold and filter together: whether a record is written at all.
bool record_passes(const RecordMeta& meta) noexcept;

// A wall-clock reading broken into its calendar fields, already in the zone to be shown.
struct CivilTime {
  int year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Largest local offset from UTC that is believed: 25:59:59.
inline constexpr std::int64_t kMaxUtcOffsetSeconds = 25 * 3600 + 59 * 60 + 59;

// The calendar fields of `unix_seconds` shifted by `utc_offset_seconds`; a missing offset or
// one beyond kMaxUtcOffsetSeconds either way gives UTC.
CivilTime civil_time(std::int64_t unix_seconds, std::optional<std::int64_t> utc_offset_seconds);

// The present moment in the machine's local zone (UTC when the zone is unknown or absurd).
CivilTime local_time_now();

// "[YYYY-MM-DD][HH:MM:SS][LEVEL] message", without a line end; the target is not shown.
std::string format_log_line(const Record& record, const CivilTime& when);

}  // namespace olvex::utils::logging
