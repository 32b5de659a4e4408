// Grouping located pack entries into range reads: the gap and span limits at their edges,
// packs kept apart, order, shared entries, and entries the answer does not hold.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/packs/pack_read_plan.hpp"

namespace olvex::instance::modpack_update::packs {
namespace {

// Both sizes are the same, so one number sets the length of the entry's range in the pack.
EntryLocation at(std::int64_t pack, std::uint64_t offset, std::uint64_t size) {
  return EntryLocation{pack, offset, 0, size, size, 0};
}

// The groups as lists of SHA-1 texts.
std::vector<std::vector<std::string>> grouping(const Located& located, const std::vector<std::string>& wanted) {
  // The generation 3 is arbitrary but must come back on every group, because a refused read later
  // uses it to tell whether its location was already renewed.
  std::vector<PackEntryTarget> targets;
  for (const std::string& sha1 : wanted) targets.push_back({sha1, "/s/" + sha1, 0});
  auto groups = plan_pack_reads(located, 3, targets);
  EXPECT_TRUE(groups);
  std::vector<std::vector<std::string>> out;
  for (const PackReadGroup& group : *groups) {
    EXPECT_EQ(group.generation, 3U);
    out.emplace_back();
    for (const PlannedEntry& entry : group.entries) out.back().push_back(entry.target.sha1);
  }
  return out;
}

// Entries are taken by pack, then by offset, and join the current group while both the gap to it
// and the group's whole span stay within the limits.
TEST(PlanPackReadsTest, GroupingLimits) {
  using Groups = std::vector<std::vector<std::string>>;
  struct Case {
    std::string what;
    std::map<std::string, EntryLocation> entries;
    // May be in any order and may name one SHA-1 more than once.
    std::vector<std::string> wanted;
    Groups expected;
  };
  const std::uint64_t mib8 = 8'388'608;
  // The gap runs from the end of one entry to the start of the next: 65,636 - 100 = 65,536 joins
  // and 65,537 splits. The span runs from the group's first byte to its last end: 100 + (8,388,608
  // - 100) just fits. A huge entry wanted twice already exceeds the span, so even its own copy
  // cannot join it. For the end past 64 bits, UINT64_MAX - 10 + 100 would wrap to 89 and make the
  // next entry look far away; held at the maximum, it overlaps that entry.
  for (const Case& c : std::vector<Case>{
           {"a gap of 64 KiB joins", {{"a", at(1, 0, 100)}, {"b", at(1, 65'636, 10)}}, {"a", "b"}, {{"a", "b"}}},
           {"one byte more splits", {{"a", at(1, 0, 100)}, {"b", at(1, 65'637, 10)}}, {"a", "b"}, {{"a"}, {"b"}}},
           {"a span of exactly 8 MiB joins", {{"a", at(1, 0, 100)}, {"b", at(1, 100, mib8 - 100)}}, {"a", "b"},
            {{"a", "b"}}},
           {"one byte past 8 MiB splits", {{"a", at(1, 0, 100)}, {"b", at(1, 100, mib8 - 99)}}, {"a", "b"},
            {{"a"}, {"b"}}},
           {"an entry above 8 MiB stands alone", {{"a", at(1, 0, mib8 + 1)}, {"b", at(1, mib8 + 1, 1)}}, {"a", "b"},
            {{"a"}, {"b"}}},
           {"overlapping entries join", {{"a", at(1, 0, 100)}, {"b", at(1, 50, 100)}}, {"b", "a"}, {{"a", "b"}}},
           {"other packs never share", {{"a", at(2, 0, 10)}, {"b", at(1, 10, 10)}, {"c", at(2, 10, 10)}},
            {"a", "b", "c"}, {{"b"}, {"a", "c"}}},
           {"sorted by offset", {{"a", at(1, 300, 10)}, {"b", at(1, 0, 10)}, {"c", at(1, 100, 10)}}, {"a", "b", "c"},
            {{"b", "c", "a"}}},
           {"one SHA-1 twice shares its entry", {{"a", at(1, 0, 10)}}, {"a", "a"}, {{"a", "a"}}},
           {"a huge entry twice is read twice", {{"a", at(1, 0, mib8 + 1)}}, {"a", "a"}, {{"a"}, {"a"}}},
           {"an end past 64 bits saturates",
            {{"a", at(1, UINT64_MAX - 10, 100)}, {"b", at(1, UINT64_MAX - 5, 1)}}, {"a", "b"}, {{"a", "b"}}},
           {"nothing wanted", {{"a", at(1, 0, 10)}}, {}, {}},
       }) {
    Located located;
    located.entries = c.entries;
    EXPECT_EQ(grouping(located, c.wanted), c.expected) << c.what;
  }
}

// The targets go in as b, a and come out by offset as a, b; each must keep its own path and number
// through the sorting. The gap of 10 bytes keeps them in one group.
TEST(PlanPackReadsTest, TargetsAndFlagsAreCarried) {
  Located located;
  located.entries = {{"a", at(1, 0, 10)}, {"b", at(1, 20, 10)}};
  auto groups = plan_pack_reads(located, 1, {{"b", "/s/two", 9}, {"a", "/s/one", 4}});
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1U);
  EXPECT_EQ((*groups)[0].entries[0], (PlannedEntry{{"a", "/s/one", 4}, at(1, 0, 10)}));
  EXPECT_EQ((*groups)[0].entries[1], (PlannedEntry{{"b", "/s/two", 9}, at(1, 20, 10)}));
}

// SHA-1 texts are matched with their case, so "A" is not found. One missing entry fails the whole
// plan, although "a" alone could have been read.
TEST(PlanPackReadsTest, AnEntryTheAnswerLacksPlansNothing) {
  Located located;
  located.entries = {{"a", at(1, 0, 10)}};
  auto groups = plan_pack_reads(located, 1, {{"a", "/s/a", 0}, {"A", "/s/b", 0}});
  ASSERT_FALSE(groups);
  EXPECT_EQ(groups.error().message, "MODPACK_UPDATE_REMOTE_INVALID");
  // An empty answer fails as soon as something is wanted from it, but a plan for no targets
  // succeeds with no groups.
  EXPECT_FALSE(plan_pack_reads(Located{}, 1, {{"a", "/s/a", 0}}));
  EXPECT_TRUE(plan_pack_reads(Located{}, 1, {})->empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::packs
