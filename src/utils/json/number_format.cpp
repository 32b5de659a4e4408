#include "utils/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace olvex::json {

char* format_f64(double value, char* buf) noexcept {
  char* out = buf;
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (value == 0.0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  // The shortest round-trip digits in scientific form ("d.ddde±x"); libstdc++ computes them
  // with ryu, so the digits are the ones ryu's own formatter would print.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  char digits[24];
  int length = 0;
  const char* p = sci;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
  // value = digits × 10^k with the digits read as an integer; kk = position of the point.
  const int k = exp10 - (length - 1);
  const int kk = length + k;

  if (0 <= k && kk <= 16) {
    std::memcpy(out, digits, length);
    out += length;
    for (int i = length; i < kk; ++i) *out++ = '0';
    *out++ = '.';
    *out++ = '0';
  } else if (0 < kk && kk <= 16) {
    std::memcpy(out, digits, kk);
    out += kk;
    *out++ = '.';
    std::memcpy(out, digits + kk, length - kk);
    out += length - kk;
  } else if (-5 < kk && kk <= 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = kk; i < 0; ++i) *out++ = '0';
    std::memcpy(out, digits, length);
    out += length;
  } else {
    *out++ = digits[0];
    if (length > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, length - 1);
      out += length - 1;
    }
    *out++ = 'e';
    out = std::to_chars(out, buf + kNumberBufferSize, kk - 1).ptr;
  }
  return out;
}

char* format_u64(std::uint64_t value, char* buf) noexcept {
  return std::to_chars(buf, buf + kNumberBufferSize, value).ptr;
}

char* format_i64(std::int64_t value, char* buf) noexcept {
  return std::to_chars(buf, buf + kNumberBufferSize, value).ptr;
}

char* format_u128(unsigned __int128 value, char* buf) noexcept {
  char tmp[40];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  char* out = buf;
  while (n > 0) *out++ = tmp[--n];
  return out;
}

char* format_i128(__int128 value, char* buf) noexcept {
  if (value >= 0) return format_u128(static_cast<unsigned __int128>(value), buf);
  *buf = '-';
  // Negating through the unsigned type keeps the most negative value exact.
  return format_u128(-static_cast<unsigned __int128>(value), buf + 1);
}

void append_f64(std::string& out, double value) {
  char buf[kNumberBufferSize];
  out.append(buf, format_f64(value, buf));
}

std::string f64_text(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

}  // namespace olvex::json
