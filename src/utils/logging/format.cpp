#include "utils/logging/format.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace olvex::utils::logging::detail {

void append_signed(std::string& out, long long value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_unsigned(std::string& out, unsigned long long value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Fixed notation with the shortest digits that read back: 1e21 prints all its digits, as
  // the rest of the launcher's texts expect plain numbers. 330 covers the longest double.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec == std::errc()) out.append(buf, res.ptr);
}

std::string format_erased(std::string_view text, const ArgRef* args, std::size_t count) {
  std::string out;
  out.reserve(text.size() + 16 * count);
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out.push_back(c);
      ++i;
    } else if (c == '{' && i + 1 < text.size() && text[i + 1] == '}') {
      // The count was checked at compile time; the bound check only guards misuse.
      if (next < count) args[next].append(out, args[next].value);
      ++next;
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace olvex::utils::logging::detail
