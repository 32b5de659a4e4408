/*
 * Cuts a range answer at its separators and sends the three numbers through one strict decimal
 * parser, so one bad piece refuses the whole value.
 */
#include "tasks/download/content_range.hpp"

#include <limits>

#include "tasks/net/headers.hpp"

namespace olvex::tasks::download {
namespace {

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. For a last digit
    // of 5 the bound is 1844674407370955161, so 18446744073709551615 still passes; ending in 6 it
    // is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!net::is_visible_ascii(value)) return std::nullopt;
  constexpr std::string_view kPrefix = "bytes ";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view span = value.substr(0, slash);
  const std::size_t dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // A second dash stays in the end part and is refused there as a non-digit, as is a total of "*".
  const auto start = parse_unsigned(span.substr(0, dash));
  const auto end = parse_unsigned(span.substr(dash + 1));
  const auto total = parse_unsigned(value.substr(slash + 1));
  if (!start || !end || !total) return std::nullopt;
  return ContentRange{*start, *end, *total};
}

}  // namespace olvex::tasks::download
