#pragma once
// Semantic versions (Semantic Versioning 2.0.0), read strictly: major.minor.patch in decimal
// without leading zeros, then optionally "-" and dot-separated pre-release identifiers and "+"
// and dot-separated build identifiers. No white space, no leading "v".
//
// Precedence as the standard orders it, and then build metadata as a last tie-breaker, so that
// two versions compare equal only when their texts agree: a version without build metadata
// comes first, then the identifiers one by one like pre-release ones, except that numeric
// identifiers (which may have leading zeros there) compare by value and, at equal value, the
// shorter text first.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::utils {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;
  friend bool operator==(const Semver&, const Semver&) = default;
};

std::optional<Semver> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const Semver& a, const Semver& b);

}  // namespace olvex::utils
