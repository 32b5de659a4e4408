// The NeoForge version shapes and the mirror list's order.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "resource/helpers/loader_meta/version_rules.hpp"

namespace olvex::resource::helpers::loader_meta {
namespace {

// The stable sort keeps versions that compare equal in their input order, so each input has one
// exact expected list.
std::vector<std::string> sorted(std::vector<std::string> versions, const std::string& game) {
  const NeoForgeVersionOrder before(game);
  std::stable_sort(versions.begin(), versions.end(),
                   [&](const std::string& a, const std::string& b) { return before(a, b); });
  return versions;
}

TEST(NeoForgeVersionOrder, GreatestFirstWithWordsAsZeroAndLongerListsFirst) {
  // The beta's word counts as a fourth part of value zero. Four parts stand before the three of
  // plain 20.2.3, so the beta comes first.
  EXPECT_EQ(sorted({"20.2.2", "20.2.3", "20.2.3-beta"}, "1.20.2"),
            (std::vector<std::string>{"20.2.3-beta", "20.2.3", "20.2.2"}));
  // Parts are compared as numbers, so 77 stands before 9. The last part of 21.1.99999999999 is
  // above the 32-bit range and ranks below even 1, as a zero would.
  EXPECT_EQ(sorted({"21.1.9", "21.1.99999999999", "21.1.77", "21.1.1"}, "1.21.1"),
            (std::vector<std::string>{"21.1.77", "21.1.9", "21.1.1", "21.1.99999999999"}));
  // For game 1.20.1 the prefix does not count and 47.1.100 beats 47.1.99. For game 1.20.2, on the
  // next line, the prefixed text starts with 1 and loses to 47.
  EXPECT_EQ(sorted({"47.1.99", "1.20.1-47.1.100"}, "1.20.1"), (std::vector<std::string>{"1.20.1-47.1.100", "47.1.99"}));
  EXPECT_EQ(sorted({"47.1.99", "1.20.1-47.1.100"}, "1.20.2"), (std::vector<std::string>{"47.1.99", "1.20.1-47.1.100"}));
  const NeoForgeVersionOrder before("1.20.1");
  // A strict order must answer false for two equal items, since std::stable_sort relies on it. The
  // empty part between the dots must not break that.
  EXPECT_FALSE(before("1..2", "1..2"));
  EXPECT_TRUE(before("1..2", "1..1"));
}

TEST(NeoForgeShapes, GroupsOfTheThreePatterns) {
  auto release = match_release("26.1.0.3-beta.4+snapshot-2");
  ASSERT_TRUE(release);
  EXPECT_EQ(release->g1, "26");
  EXPECT_EQ(release->g4, "3");
  EXPECT_EQ(release->pre_word, "beta");
  EXPECT_EQ(release->pre_number, "4");
  EXPECT_EQ(release->tag_word, "snapshot");
  EXPECT_EQ(release->tag_number, "2");
  EXPECT_EQ(derived_game_version("26.1-snapshot-2", *release, 26, 1, 0), "26.1-snapshot-2");
  EXPECT_EQ(derived_game_version("1.21", *release, 21, 0, 3), "1.21");
  EXPECT_EQ(derived_game_version("1.21.1", *release, 21, 1, 77), "1.21.1");
  // In turn: a part too few, an unknown word, a tag without its number, and text before or after
  // the version. The last two show that the whole text has to match.
  for (const char* text : {"21.1", "21.1.77-gamma", "21.1.77+pre", "v21.1.77", "21.1.77 "}) {
    EXPECT_FALSE(match_release(text)) << text;
  }
  auto snapshot = match_snapshot("0.25w14craftmine.3-beta");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->game_version, "25w14craftmine");
  EXPECT_EQ(snapshot->build, "3");
  EXPECT_TRUE(snapshot->beta);
  EXPECT_FALSE(match_snapshot("0.w14.3"));
  EXPECT_FALSE(match_snapshot("0.2.3"));  // one digit is not digits and word characters
  auto legacy = match_legacy("1.20.1-47.1.3");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->major, "47");
  EXPECT_TRUE(match_legacy("47.1.80"));
  EXPECT_FALSE(match_legacy("1.20.1-47.1"));
  EXPECT_EQ(read_group("99999999999").error(), "number too large to fit in target type");
}

}  // namespace
}  // namespace olvex::resource::helpers::loader_meta
