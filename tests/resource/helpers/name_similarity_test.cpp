#include "resource/helpers/name_similarity.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace olvex::resource::helpers {
namespace {

TEST(NameSimilarityTest, ScoresRunsOfTheQueryFoundInTheName) {
  const double same_four = 3 / std::sqrt(19.0) * (1.9 * (std::pow(1.4, 7) - 3.6)) / 4;
  struct Case {
    std::string candidate;
    std::string query;
    double score;
  };
  const Case cases[] = {
      {"", "abc", 0},
      {"abc", "", 0},
      {"   ", "abc", 0},
      {"abcd", "abcd", same_four},
      {"ABCD", "a b c d", same_four},
      // One shared code point: a run of one, at distance 0, over |Q| = 1 with weight 2.
      {"x", "x", 3 / std::sqrt(16.0) * (1.9 * (std::pow(1.4, 4) - 3.6)) / 1 * 2},
      {"xyz", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate + " / " + c.query);
    EXPECT_NEAR(resource_name_similarity(c.candidate, c.query), c.score, 1e-9);
  }
  EXPECT_NEAR(same_four, 2.2692, 1e-4);
  EXPECT_DOUBLE_EQ(resource_name_similarity("Just Enough Items", "justenoughitems"),
                   resource_name_similarity("justenoughitems", "justenoughitems"));
}

TEST(NameSimilarityTest, FoundRunsAreConsumedAndDistanceCounts) {
  // "ab" then "ab" again: the second run can only match what the first left.
  const double once = resource_name_similarity("ab", "abab");
  const double twice = resource_name_similarity("abab", "abab");
  EXPECT_GT(twice, once);
  // The same run scores more near its place in the query than far from it.
  EXPECT_GT(resource_name_similarity("abcxxxxx", "abc"), resource_name_similarity("xxxxxabc", "abc"));
  // Non-ASCII text is compared by code point and lower-cased fully: Σ and σ agree.
  EXPECT_NEAR(resource_name_similarity("ΣΑΣ", "σασ"), resource_name_similarity("σας", "σασ"), 1e-9);
  EXPECT_GT(resource_name_similarity("机械动力", "机械"), 0);
}

}  // namespace
}  // namespace olvex::resource::helpers
