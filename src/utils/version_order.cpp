/*
 * Orders version texts from newest to oldest. Each text is first reduced to a list of numbers and
 * an optional suffix; the comparison then looks at the numbers, their count and the suffix, in
 * that order. As the newest sorts first, `less` means newer throughout.
 */
#include "utils/version_order.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace olvex::utils {
namespace {

// An unsigned 32-bit decimal number with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

VersionKey parse_version_parts(std::string_view text) {
  VersionKey key;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const std::size_t dash = piece.find('-');
    if (dash != std::string_view::npos) {
      if (dash == 0) return key;
      const auto number = parse_u32(piece.substr(0, dash));
      if (!number) return key;
      key.numbers.push_back(*number);
      // The suffix keeps its dash, and reading ends with this piece: "1.20-pre1" gives 1, 20 and
      // "-pre1".
      key.suffix = std::string(piece.substr(dash));
      return key;
    }
    // A piece that is no number is passed over: "1.x.3" gives 1 and 3.
    if (const auto number = parse_u32(piece)) key.numbers.push_back(*number);
    if (dot == std::string_view::npos) return key;
    start = dot + 1;
  }
}

std::weak_ordering compare_versions_newest_first(std::string_view a, std::string_view b) {
  const VersionKey ka = parse_version_parts(a);
  const VersionKey kb = parse_version_parts(b);
  const std::size_t shared = std::min(ka.numbers.size(), kb.numbers.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (ka.numbers[i] != kb.numbers[i]) {
      return ka.numbers[i] > kb.numbers[i] ? std::weak_ordering::less : std::weak_ordering::greater;
    }
  }
  // With equal leading numbers the longer list is newer, so 1.20.1 comes before 1.20, and so does
  // 1.20.0.
  if (ka.numbers.size() != kb.numbers.size()) {
    return ka.numbers.size() > kb.numbers.size() ? std::weak_ordering::less
                                                 : std::weak_ordering::greater;
  }
  // A release comes before its own pre-releases.
  if (ka.suffix.empty() != kb.suffix.empty()) {
    return ka.suffix.empty() ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Byte order, unsigned; on a common prefix the longer suffix is the greater one.
  const int c = std::string_view(ka.suffix).compare(kb.suffix);
  // Different texts can tie, such as "1.2" and "1.02", so the result is a weak ordering.
  if (c == 0) return std::weak_ordering::equivalent;
  return c > 0 ? std::weak_ordering::less : std::weak_ordering::greater;
}

void sort_versions_newest_first(std::vector<std::string>& versions) {
  // The stable sort keeps tied versions in the order they came in.
  std::stable_sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
    return compare_versions_newest_first(a, b) < 0;
  });
}

}  // namespace olvex::utils
