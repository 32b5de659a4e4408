/*
 * Decides which records pass and builds the text of a log line. For the time stamp, local_time_now
 * finds the zone's offset, civil_time shifts the seconds by it and splits them into a day number
 * and a time of day, and format_log_line pads the resulting fields. The calendar work is plain
 * integer arithmetic, so a given second and offset yield the same fields on any machine.
 */
#include "utils/logging/log_line.hpp"

#include <ctime>

namespace olvex::utils::logging {

bool log_target_filter(const RecordMeta& meta) noexcept {
  if (meta.level != Level::Debug) return true;
  return !meta.target.starts_with(kHttp2LayerTargetPrefix) &&
         !meta.target.starts_with(kHttpClientUtilTargetPrefix);
}

bool record_passes(const RecordMeta& meta) noexcept {
  // With kThreshold at Info a DEBUG record already fails the first test; the target filter affects
  // the result only if the threshold is lowered to Debug or Trace.
  return at_least(meta.level, kThreshold) && log_target_filter(meta);
}

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civil_from_days(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 0000-03-01, so that a leap day falls at the end of the counted year. Day 0 of
  // 1970 becomes 719468: era 4, yoe 369, doy 306.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  // Months count from March, so mp 10 and 11 are January and February and belong to the next
  // calendar year: mp 10 gives month 1 and 369 + 1600 + 1 = 1970.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Rounds down where plain division rounds toward zero. Second -1 must give day -1 with 86399
// seconds into it, 23:59:59 on 1969-12-31, not day 0 with a negative time.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void append_padded(std::string& out, long long value, int width) {
  char buf[24];
  int len = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic avoids overflow for the smallest long long.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  do {
    buf[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) out.push_back('-');
  // The width counts digits only: -5 at width 4 gives "-0005", and a longer value is never cut.
  for (int i = len; i < width; ++i) out.push_back('0');
  while (len > 0) out.push_back(buf[--len]);
}

}  // namespace

CivilTime civil_time(std::int64_t unix_seconds, std::optional<std::int64_t> utc_offset_seconds) {
  std::int64_t offset = 0;
  if (utc_offset_seconds && *utc_offset_seconds >= -kMaxUtcOffsetSeconds &&
      *utc_offset_seconds <= kMaxUtcOffsetSeconds) {
    offset = *utc_offset_seconds;
  }
  const std::int64_t shifted = unix_seconds + offset;
  const std::int64_t days = floor_div(shifted, 86400);
  const std::int64_t in_day = shifted - days * 86400;
  CivilTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<unsigned>(in_day / 3600);
  t.minute = static_cast<unsigned>(in_day % 3600 / 60);
  t.second = static_cast<unsigned>(in_day % 60);
  return t;
}

CivilTime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::optional<std::int64_t> offset;
  if (localtime_r(&now, &local) != nullptr) offset = local.tm_gmtoff;
  return civil_time(static_cast<std::int64_t>(now), offset);
}

std::string format_log_line(const Record& record, const CivilTime& when) {
  std::string line;
  line.reserve(32 + record.message.size());
  line.push_back('[');
  append_padded(line, when.year, 4);
  line.push_back('-');
  append_padded(line, when.month, 2);
  line.push_back('-');
  append_padded(line, when.day, 2);
  line += "][";
  append_padded(line, when.hour, 2);
  line.push_back(':');
  append_padded(line, when.minute, 2);
  line.push_back(':');
  append_padded(line, when.second, 2);
  line += "][";
  line += level_name(record.level);
  line += "] ";
  line += record.message;
  return line;
}

}  // namespace olvex::utils::logging
