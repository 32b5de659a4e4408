#pragma once
// Ordering of version texts as the packs and sources write them ("1.20.1", "1.20.1-pre2",
// "2.0-rc1.3"): numbers first, then an optional "-" suffix. Lenient by design: a text that
// holds no number at all still sorts (after every text that has one) instead of failing.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::utils {

struct VersionKey {
  std::vector<std::uint32_t> numbers;
  // Empty, or the rest of the piece that held the first "-", beginning with that "-".
  std::string suffix;

  friend bool operator==(const VersionKey&, const VersionKey&) = default;
};

VersionKey parse_version_parts(std::string_view text);

// less: `a` sorts before `b`, that is `a` is the newer one. Use with a stable sort so texts
// with equal keys keep their order.
std::weak_ordering compare_versions_newest_first(std::string_view a, std::string_view b);

// Stable sort of version texts, newest first.
void sort_versions_newest_first(std::vector<std::string>& versions);

}  // namespace olvex::utils
