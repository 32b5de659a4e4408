/*
 * Checks which version texts parse and how parsed versions are ordered, first from fixed tables
 * and then against the npm semver package run under Node. Both ordering tests go through order(),
 * which parses two texts and reduces the comparison to a sign. The npm comparison is skipped when
 * the package is not installed.
 */
#include "utils/semver.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace olvex::utils {
namespace {

// Gives -1, 0 or 1. ADD_FAILURE is used because the ASSERT macros need a function that returns
// void, and 2 is a result that no table row expects.
int order(std::string_view a, std::string_view b) {
  const auto x = parse_semver(a);
  const auto y = parse_semver(b);
  if (!x || !y) {
    ADD_FAILURE() << "not a version: " << a << " or " << b;
    return 2;
  }
  const auto o = compare_semver(*x, *y);
  return o < 0 ? -1 : (o > 0 ? 1 : 0);
}

TEST(SemverTest, StrictGrammar) {
  // Leading zeros are allowed in build metadata ("+001") but refused in the three main numbers and
  // in a numeric pre-release part ("-01"). Each main number has to fit in 64 unsigned bits, so
  // 18446744073709551615 parses and the next value does not.
  for (const char* good : {"0.0.0", "1.4.2", "1.5.0-beta.1", "1.0.0-0.3.7", "1.0.0-x-y-z.--", "1.0.0+001",
                           "1.0.0-alpha+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(good)) << good;
  }
  for (const char* bad : {"", "v1.4.2", " 1.4.2", "1.4.2 ", "1.4", "1.4.2.0", "01.4.2", "1.04.2", "1.4.02",
                          "1.0.0-01", "1.0.0-", "1.0.0+", "1.0.0-a..b", "1.0.0+a+b", "1.0.0-a_b", "V1.0.0",
                          "18446744073709551616.0.0", "1.-1.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(SemverTest, PrecedenceThenBuildMetadata) {
  // The pre-release row with twenty nines is beyond 64 bits, so numeric parts need a comparison
  // that does not convert them to integers. In "+001" against "+2" the value decides, 1 before 2,
  // and zeros count only between equal values. The last row shows that a pre-release stays below
  // its release whatever the metadata says.
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.4.2", "1.5.0", -1},
      {"1.10.0", "1.9.9", 1},
      {"1.5.0-beta.1", "1.5.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-rc.1", 0},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000", -1},
      // Build metadata only breaks a tie: none first, numeric by value, then fewer zeros.
      {"1.5.0", "1.5.0+build.1", -1},
      {"1.5.0+2", "1.5.0+10", -1},
      {"1.5.0+01", "1.5.0+1", 1},
      {"1.5.0+1", "1.5.0+01", -1},
      {"1.5.0+001", "1.5.0+2", -1},
      {"1.5.0+1", "1.5.0+a", -1},
      {"1.5.0+a", "1.5.0+a.0", -1},
      {"1.5.0-rc.1+z", "1.5.0+a", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which catches a comparison that favours one side.
    EXPECT_EQ(order(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(SemverTest, AgreesWithNpmSemverWithoutBuildMetadata) {
  if (!test::peer_installed("semver")) GTEST_SKIP() << "semver is not installed in tests/peers (scripts/peers.sh)";
  // Neighbours are compared; npm leaves build metadata out of its order, so none is here.
  const std::vector<std::string> texts = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1", "1.0.0", "1.0.0", "0.9.9", "2.0.0", "1.99.0", "1.5.0-beta.1", "1.5.0-beta.1.0", "1.5.0-1",
      "1.5.0-a", "1.5.0-A", "1.5.0--", "1.5.0-0", "10.0.0", "9.0.0", "1.0.0-x.7.z.92", "1.0.0-x.7.z",
      "1.2.3-9007199254740991", "1.2.3-9007199254740990", "v1.2.3", "1.2", "01.2.3", "1.2.3-01", "1.2.3 ",
      "1.2.3-a..b", "1.2.3-", "4.5.6"};
  const test::TempDir dir;
  std::string document = "[";
  // The texts are put between quotes without escaping, so an entry must not contain a quote or a
  // backslash.
  for (std::size_t i = 0; i < texts.size(); ++i) document += (i > 0 ? ",\"" : "\"") + texts[i] + "\"";
  document += "]";
  const auto corpus = dir.path() / "versions.json";
  std::ofstream(corpus, std::ios::binary) << document;
  const auto answer = test::run_node_json(test::peers_folder() / "semver_order.mjs", {corpus.string()});
  ASSERT_TRUE(answer && answer->is_array());
  ASSERT_EQ(answer->as_array().size(), texts.size());
  const char* const names[] = {"lt", "eq", "gt"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json::Value& node = answer->as_array()[i];
    EXPECT_EQ(parse_semver(texts[i]).has_value(), node.find("valid")->as_bool()) << texts[i];
    const json::Value* named = node.find("order");
    // A pair without an order is passed over. The last text has no neighbour, so this also keeps
    // texts[i + 1] within range.
    if (named == nullptr || named->is_null()) continue;
    // The sign plus one is the index: -1 picks "lt", 0 "eq" and 1 "gt".
    EXPECT_EQ(names[order(texts[i], texts[i + 1]) + 1], named->as_string()) << texts[i] << " vs " << texts[i + 1];
  }
}

}  // namespace
}  // namespace olvex::utils
