/*
 * Converts between UtcTime and text: two parsers reduce RFC 3339 and RFC 2822 dates to seconds
 * since 1970 plus nanoseconds, and one formatter turns them back. Both parsers walk the text with
 * a cursor, `pos`, which small helpers move forward as they read. They check the ranges of the
 * fields before calling days_from_civil, which does no checking of its own. Zone offsets are
 * subtracted, so the stored instant is UTC. The JSON functions go through the RFC 3339 pair.
 */
#include "utils/utc_time.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <cstdio>

#include "utils/blank_text.hpp"
#include "utils/codec/codec.hpp"

namespace olvex::utils {
namespace {

constexpr std::string_view kExpected = "an RFC 3339 formatted date and time string";

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a year starts in March and the
  // leap day is its last day: 2024-02-29 becomes day 365, counted from 0, of year 2023.
  y -= m <= 2;
  // Division truncates toward zero, so negative years need the -399 to round down: year -1 falls
  // in era -1 as year 399 of it, and yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here; for m > 2 the -3 wraps in unsigned arithmetic and still lands on the
  // right month. (153 * month + 2) / 5 is the number of days before that month: 0, 31, 61, 92 and
  // so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, so that
  // 1970-01-01 itself gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, with the same March-based years: day 0 becomes 719468, which is
// day 135080 of era 4 and comes out as 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that a plain division by 365 gives the year. The
  // last term matters for one day only: without it doe 146096, the last of the era, would give
  // year 400 in place of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the March shift: January and February belong to the next civil year.
  y += m <= 2;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked. Both parsers make sure of that
// before they call.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  // The cursor moves only once all the digits are good; after a failure it is unchanged, but `out`
  // may hold part of a number.
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::string format(const UtcTime& time, std::string_view zone) {
  // Rounds down, so times before 1970 keep a positive time of day: -1 second is day -1 with 86399
  // seconds in it, written as 1969-12-31T23:59:59.
  const std::int64_t day = time.seconds >= 0 ? time.seconds / 86400 : (time.seconds - 86399) / 86400;
  const std::int64_t in_day = time.seconds - day * 86400;
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(day, y, m, d);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(in_day / 3600), static_cast<long long>(in_day / 60 % 60),
                static_cast<long long>(in_day % 60));
  std::string out(buffer);
  // Picks the shortest of 3, 6 or 9 digits that loses nothing: 250000000 is written as .250 and
  // 1500 as .000001500.
  if (time.nanoseconds != 0) {
    char fraction[16];
    if (time.nanoseconds % 1000000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03u", time.nanoseconds / 1000000);
    } else if (time.nanoseconds % 1000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06u", time.nanoseconds / 1000);
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09u", time.nanoseconds);
    }
    out += fraction;
  }
  out += zone;
  return out;
}

// Shared by the two JSON readers. `out` is assigned only after the text has parsed, so a bad date
// leaves the old value in place.
template <class R>
json::Status decode_time(R& r, UtcTime& out) {
  OLVEX_TRY(const std::string_view text, r.string(kExpected));
  const auto parsed = parse_rfc3339(text);
  if (!parsed) return fail(r.fix(json::invalid_value(json::Unexpected::of_str(text), kExpected)));
  out = *parsed;
  return ok;
}

}  // namespace

UtcTime UtcTime::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  UtcTime out;
  out.seconds = nanos / 1000000000;
  out.nanoseconds = static_cast<std::uint32_t>(nanos % 1000000000);
  // Before 1970 the division leaves a negative remainder, while nanoseconds must be 0 to
  // 999999999. One second is borrowed: -1 ns becomes -1 second and 999999999 ns.
  if (nanos < 0 && out.nanoseconds != 0) {
    out.seconds -= 1;
    out.nanoseconds = static_cast<std::uint32_t>(1000000000 + nanos % 1000000000);
  }
  return out;
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, second)) {
    return std::nullopt;
  }
  // The month is tested first because || stops at the first true part, which keeps a month of 0 or
  // 13 away from the table in days_in_month. Second 60 passes here as a leap second.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits after the ninth are read but dropped, so the fraction is cut, not rounded, and the
      // number cannot outgrow 32 bits.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".25" reads as 25 and is multiplied by ten seven
    // times, giving 250000000.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool east = text[pos] == '+';
    ++pos;
    unsigned oh = 0, om = 0;
    if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The cast comes before the sign is applied; in unsigned arithmetic a western offset would
    // wrap to a huge positive number.
    offset = (east ? 1 : -1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  } else {
    // A time without a zone names no single instant, so it is refused, not taken as UTC.
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A leap second is held as the last second of its minute.
  if (second == 60) second = 59;
  UtcTime out;
  // The fields are local time, so an eastern offset is taken away: 08:00 at +08:00 loses 28800
  // seconds and is midnight UTC.
  out.seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  out.nanoseconds = nanos;
  return out;
}

namespace {

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos], kLineBlanks)) ++pos;
}

// Letters up to the next non-letter, lower-cased.
std::string word(std::string_view text, std::size_t& pos) {
  std::string out;
  while (pos < text.size() && ((text[pos] >= 'a' && text[pos] <= 'z') || (text[pos] >= 'A' && text[pos] <= 'Z'))) {
    // Setting bit 0x20 lower-cases an ASCII letter ('M' 0x4D becomes 'm' 0x6D). It is right for
    // letters only, which the loop condition guarantees.
    out.push_back(static_cast<char>(text[pos] | 0x20));
    ++pos;
  }
  return out;
}

// One to `most` digits.
bool some_digits(std::string_view text, std::size_t& pos, std::size_t most, unsigned& out, std::size_t& count) {
  // Stops after `most` digits even if more follow, leaving those for the caller's next step to
  // refuse. `count` lets the caller tell "24" from "0024", which have the same value.
  out = 0;
  count = 0;
  while (pos < text.size() && count < most && text[pos] >= '0' && text[pos] <= '9') {
    out = out * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
    ++count;
  }
  return count > 0;
}

std::optional<std::int64_t> zone_offset(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool east = text[pos] == '+';
    ++pos;
    unsigned hhmm = 0;
    if (!digits(text, pos, 4, hhmm) || hhmm % 100 > 59) return std::nullopt;
    // The four digits were read as one number: "+0530" is 530, which splits into 5 hours and 30
    // minutes, or 19800 seconds.
    return (east ? 1 : -1) * static_cast<std::int64_t>(hhmm / 100 * 3600 + hhmm % 100 * 60);
  }
  const std::string name = word(text, pos);
  static constexpr std::pair<std::string_view, int> kZones[] = {
      {"ut", 0},   {"gmt", 0},  {"utc", 0},  {"est", -5}, {"edt", -4}, {"cst", -6},
      {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& [zone, hours] : kZones) {
    if (name == zone) return static_cast<std::int64_t>(hours) * 3600;
  }
  // A single letter counts as offset 0, except "j", which is no zone. An absent zone gives an
  // empty name and fails like an unknown one.
  if (name.size() == 1 && name != "j") return 0;
  return std::nullopt;
}

}  // namespace

std::optional<UtcTime> parse_rfc2822(std::string_view text) {
  static constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  std::size_t pos = 0;
  skip_blanks(text, pos);
  // Anything but a digit at the start must be a three-letter day name and a comma. The name is not
  // compared with the date.
  if (pos < text.size() && !(text[pos] >= '0' && text[pos] <= '9')) {
    const std::string day_name = word(text, pos);
    if (std::find(std::begin(kDays), std::end(kDays), day_name) == std::end(kDays)) return std::nullopt;
    skip_blanks(text, pos);
    if (!expect(text, pos, ',')) return std::nullopt;
    skip_blanks(text, pos);
  }
  unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::size_t count = 0;
  if (!some_digits(text, pos, 2, day, count)) return std::nullopt;
  skip_blanks(text, pos);
  const std::string month_name = word(text, pos);
  const auto month_it = std::find(std::begin(kMonths), std::end(kMonths), month_name);
  if (month_it == std::end(kMonths)) return std::nullopt;
  const auto month = static_cast<unsigned>(month_it - std::begin(kMonths) + 1);
  skip_blanks(text, pos);
  if (!some_digits(text, pos, 4, year, count)) return std::nullopt;
  // The number of digits decides, not the value: "49" is 2049, "50" is 1950 and "124" is 2024,
  // while "0049" stays year 49.
  if (count == 2) year += year < 50 ? 2000 : 1900;
  if (count == 3) year += 1900;
  skip_blanks(text, pos);
  if (!some_digits(text, pos, 2, hour, count) || count != 2) return std::nullopt;
  skip_blanks(text, pos);
  if (!expect(text, pos, ':')) return std::nullopt;
  skip_blanks(text, pos);
  if (!some_digits(text, pos, 2, minute, count) || count != 2) return std::nullopt;
  std::size_t before_seconds = pos;
  skip_blanks(text, pos);
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    skip_blanks(text, pos);
    if (!some_digits(text, pos, 2, second, count) || count != 2) return std::nullopt;
  } else {
    // No seconds were given: the cursor returns to just after the minutes, and the skip below
    // passes the blanks before the zone.
    pos = before_seconds;
  }
  skip_blanks(text, pos);
  const auto offset = zone_offset(text, pos);
  if (!offset) return std::nullopt;
  skip_blanks(text, pos);
  if (pos != text.size()) return std::nullopt;
  // The month came from the name table and is already 1 to 12, so days_in_month can be called
  // without a check of it.
  if (day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (second == 60) second = 59;
  UtcTime out;
  out.seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - *offset;
  return out;
}

std::string format_timestamp_rfc3339(std::int64_t value) {
  constexpr std::int64_t kSecondsUpTo = 10'000'000'000;
  // The range of dates the writer holds: the years -262143 to 262142.
  static const std::int64_t kFirstDay = days_from_civil(-262143, 1, 1);
  static const std::int64_t kLastDay = days_from_civil(262142, 12, 31);
  UtcTime time;
  std::int64_t day = 0;
  // The size of the number selects the unit: 1700000000 is read as seconds and 1700000000250 as
  // milliseconds, both in the same second of 2023. Negative numbers are taken as seconds.
  if (value <= kSecondsUpTo) {
    // Rounds down to the day: -1 and -86400 give day -1, -86401 gives day -2. Adding 1 before the
    // negation keeps the smallest 64-bit value from overflowing.
    day = value >= 0 ? value / 86400 : -((-(value + 1)) / 86400) - 1;
    time.seconds = value;
  } else {
    day = value / 86'400'000;
    time.seconds = value / 1000;
    time.nanoseconds = static_cast<std::uint32_t>(value % 1000) * 1'000'000;
  }
  if (day < kFirstDay || day > kLastDay) time = UtcTime::now();
  return format_rfc3339_offset(time);
}

std::string format_rfc3339_z(const UtcTime& time) { return format(time, "Z"); }
std::string format_rfc3339_offset(const UtcTime& time) { return format(time, "+00:00"); }

json::Status olvex_json_decode(json::TextReader& reader, UtcTime& out) { return decode_time(reader, out); }
json::Status olvex_json_decode(json::ValueReader& reader, UtcTime& out) { return decode_time(reader, out); }
json::Status olvex_json_encode(json::Writer& writer, const UtcTime& in) {
  writer.string(format_rfc3339_z(in));
  return ok;
}
json::Status olvex_json_to_value(const UtcTime& in, json::Value& out) {
  out = json::Value(format_rfc3339_z(in));
  return ok;
}

}  // namespace olvex::utils
