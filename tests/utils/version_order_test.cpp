#include "utils/version_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::utils {
namespace {

struct KeyCase {
  std::string text;
  std::vector<std::uint32_t> numbers;
  std::string suffix;
};

TEST(ParseVersionParts, SplitsNumbersAndSuffix) {
  const std::vector<KeyCase> cases = {
      {"1.20.1", {1, 20, 1}, ""},
      {"1.20.1-pre2", {1, 20, 1}, "-pre2"},
      {"1.20-rc1.2", {1, 20}, "-rc1"},  // pieces after the suffix are ignored
      {"x2.3", {3}, ""},                // x2 is not a number and is skipped
      {"-beta", {}, ""},
      {"1.4294967296.2", {1, 2}, ""},   // above the 32-bit range: skipped
      {"1.4294967295", {1, 4294967295u}, ""},
      {"1.x-beta.2", {1}, ""},          // "x" before the dash is no number: stop
      {"1.-beta", {1}, ""},             // dash first in its piece: stop
      {"+3.+4-rc", {3, 4}, "-rc"},      // a leading plus is allowed
      {"+.1", {1}, ""},                 // a plus alone is not a number
      {"1..2", {1, 2}, ""},             // empty pieces are skipped
      {"", {}, ""},
      {"1.2-a-b", {1, 2}, "-a-b"},
      {"1.01", {1, 1}, ""},
  };
  for (const auto& c : cases) {
    const VersionKey key = parse_version_parts(c.text);
    EXPECT_EQ(key.numbers, c.numbers) << c.text;
    EXPECT_EQ(key.suffix, c.suffix) << c.text;
  }
}

struct OrderCase {
  std::string a;
  std::string b;
  std::weak_ordering expected;  // less: a is the newer one
};

TEST(CompareVersionsNewestFirst, OrdersNewestFirst) {
  const auto newer = std::weak_ordering::less;
  const auto same = std::weak_ordering::equivalent;
  const std::vector<OrderCase> cases = {
      {"1.20.1", "1.20", newer},
      {"1.20", "1.9", newer},
      {"1.20.1", "1.20.1-pre2", newer},
      {"1.20.1-rc1", "1.20.1-pre2", newer},  // byte order of the suffixes
      {"1.20.1", "1.20.01", same},
      {"1.0-rc10", "1.0-rc1", newer},        // the longer suffix with the common beginning
      {"abc", "def", same},                  // no numbers at all: equal ...
      {"0", "abc", newer},                   // ... and after every text with one
      {"1.0-\xC3\xA9", "1.0-z", newer},      // bytes compare unsigned
      {"2", "1.99.99", newer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions_newest_first(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // The comparison is antisymmetric.
    const auto reversed = c.expected == newer ? std::weak_ordering::greater : c.expected;
    EXPECT_EQ(compare_versions_newest_first(c.b, c.a), reversed) << c.b << " vs " << c.a;
  }
}

TEST(CompareVersionsNewestFirst, SortIsStableForEqualKeys) {
  std::vector<std::string> versions = {"1.20.01", "beta", "1.19", "1.20.1-pre1", "alpha",
                                       "1.20.1", "1.20.1.0", "1.20.001"};
  sort_versions_newest_first(versions);
  const std::vector<std::string> expected = {"1.20.1.0", "1.20.01", "1.20.1", "1.20.001",
                                             "1.20.1-pre1", "1.19", "beta", "alpha"};
  EXPECT_EQ(versions, expected);
}

}  // namespace
}  // namespace olvex::utils
