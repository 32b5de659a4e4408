#include "utils/utc_time.hpp"

#include <chrono>
#include <cstdio>

#include "utils/codec/codec.hpp"

namespace olvex::utils {
namespace {

constexpr std::string_view kExpected = "an RFC 3339 formatted date and time string";

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::string format(const UtcTime& time, std::string_view zone) {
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
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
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
    offset = (east ? 1 : -1) * static_cast<std::int64_t>(oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  // A leap second is held as the last second of its minute.
  if (second == 60) second = 59;
  UtcTime out;
  out.seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  out.nanoseconds = nanos;
  return out;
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
