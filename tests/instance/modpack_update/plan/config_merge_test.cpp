// Whole-file text merges: normalisation, the kind checks before and after merging, the local
// copy's line ending, clean merges beside git merge-file, and the apply-time merge that resolves
// each conflict region by the player's answer.

#include "instance/modpack_update/plan/config_merge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/merge.hpp"
#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

using Lines = std::vector<std::string>;

// CRLF is chosen when at least half of the line feeds follow a CR, so 4 of 10 gives LF and 1 of 2
// gives CRLF. Text without any line feed falls on the CRLF side as well, including the empty text.
TEST(ConfigMergeTest, LineEndingOfTheLocalCopy) {
  const struct {
    const char* text;
    LineEnding ending;
  } cases[] = {
      {"a\r\nb\r\n", LineEnding::Crlf},
      {"1\n2\n3\n4\n5\n6\r\n7\r\n8\r\n9\r\n10\n", LineEnding::Lf},  // 4 of 10
      {"1\n2\r\n", LineEnding::Crlf},                               // half
      {"one line", LineEnding::Crlf},
      {"", LineEnding::Crlf},
      {"a\rb\r", LineEnding::Crlf},  // lone CRs are no line feeds
      {"a\n", LineEnding::Lf},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_line_ending(c.text), c.ending) << c.text;
}

TEST(ConfigMergeTest, NormalisedLines) {
  // CRLF, a lone CR and LF each end one line, the empty line between c and d is kept, and d counts
  // although nothing ends it.
  EXPECT_EQ(split_normalized_lines("a\r\nb\rc\n\nd"), (Lines{"a", "b", "c", "", "d"}));
  // The byte order mark stays part of the first line instead of being stripped, which is why a
  // JSON base that starts with one is refused in the merge table.
  EXPECT_EQ(split_normalized_lines("\xEF\xBB\xBFx\n"), (Lines{"\xEF\xBB\xBFx"}));
  // Empty text gives no lines at all, not a single empty one.
  EXPECT_EQ(split_normalized_lines(""), Lines{});
  // The byte 0xFF cannot occur in UTF-8, so there is no value rather than a line with a
  // replacement character.
  EXPECT_FALSE(split_normalized_lines("a\xFF\n").has_value());
  // split_valid_lines adds a check chosen by the path: the trailing comma splits into lines well
  // enough but is not valid JSON.
  EXPECT_FALSE(split_valid_lines("a.json", "{\"a\":1,}\n").has_value());
  EXPECT_EQ(split_valid_lines("a.json", "{\r\n}\r\n"), (Lines{"{", "}"}));
}

// One three-way merge. The path matters as much as the texts, because its extension decides which
// check runs on the inputs and on the result.
struct MergeCase {
  const char* name;
  const char* path;
  std::string base;
  std::string local;
  std::string remote;
  MergeOutcome expected;
};

// Two refusals must be told apart. TextUnmergeable means an input was already unusable, by
// encoding or by its format. TextMergedInvalid means the inputs were fine and the edits did not
// overlap, but the combined text breaks the format.
TEST(ConfigMergeTest, Outcomes) {
  const std::string toml_base = "[a]\nx = 1\n\n[b]\ny = 2\n";
  const std::string json_base = "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3\n}\n";
  // In the first TOML row local inserts z = 1 after x and remote appends z = 2, so the line merge
  // is clean but [a] holds z twice. In the next row z lands once in [a] and once in [b], which
  // TOML allows. In the cfg row local drops the braces around s2 and remote drops those around s1,
  // and together that leaves s1, s2, s3 and a single closing brace. The last row reports index 1
  // up to but not including 2, the line b.
  const std::vector<MergeCase> cases = {
      {"clean merge keeps the local CRLF", "config/a.json", json_base,
       "{\r\n  \"a\": 10,\r\n  \"b\": 2,\r\n  \"c\": 3\r\n}\r\n", "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 30\n}\n",
       TextMerged{"{\r\n  \"a\": 10,\r\n  \"b\": 2,\r\n  \"c\": 30\r\n}\r\n"}},
      {"two clean edits add the same TOML key", "config/a.toml", "[a]\nx = 1\ny = 1\nw = 1\n",
       "[a]\nx = 1\nz = 1\ny = 1\nw = 1\n", "[a]\nx = 1\ny = 1\nw = 1\nz = 2\n", TextMergedInvalid{}},
      {"the same key twice in one table", "config/a.toml", toml_base, "[a]\nz = 1\nx = 1\n\n[b]\ny = 2\n",
       "[a]\nx = 1\n\n[b]\ny = 2\nz = 5\n", TextMerged{"[a]\nz = 1\nx = 1\n\n[b]\ny = 2\nz = 5\n"}},
      {"a trailing comma in the local JSON", "config/a.json", json_base, "{\n  \"a\": 1,\n  \"b\": 2,\n  \"c\": 3,\n}\n",
       "{\n  \"a\": 1,\n  \"b\": 20,\n  \"c\": 3\n}\n", TextUnmergeable{}},
      {"a JSON base with a byte order mark", "config/a.json", "\xEF\xBB\xBF" + json_base, json_base,
       "{\n  \"a\": 1,\n  \"b\": 20,\n  \"c\": 3\n}\n", TextUnmergeable{}},
      {"cfg edits that each balance but not together", "config/a.cfg", "{\ns1\n}\ns2\n{\ns3\n}\n",
       "{\ns1\ns2\ns3\n}\n", "s1\ns2\n{\ns3\n}\n", TextMergedInvalid{}},
      {"a cfg input out of balance", "config/a.cfg", "a {\n}\n", "a {\n", "b {\n}\n", TextUnmergeable{}},
      {"not UTF-8", "notes.txt", "a\n", "a\xFF\n", "b\n", TextUnmergeable{}},
      {"txt is never refused for its content", "notes.txt", "}\nb\nm\nc\n", "}\nB\nm\nc\n", "}\nb\nm\nC\n",
       TextMerged{"}\nB\nm\nC\n"}},
      {"no final line ending still ends with one", "notes.txt", "a\nb\nc", "A\nb\nc", "a\nb\nC",
       TextMerged{"A\nb\nC\n"}},
      {"a one-line local copy without ending gets CRLF", "notes.txt", "a", "A", "a", TextMerged{"A\r\n"}},
      {"a lone CR is a line break", "notes.txt", "a\nb\nc\n", "A\rb\rc\r", "a\nb\nC\n", TextMerged{"A\r\nb\r\nC\r\n"}},
      {"overlapping edits", "notes.txt", "a\nb\nc\n", "a\nL\nc\n", "a\nR\nc\n",
       TextConflicted{{"a", "b", "c"}, {MergeConflict{1, 2, {"b"}, {"L"}, {"R"}}}}},
  };
  for (const MergeCase& c : cases) {
    EXPECT_EQ(merge_texts(c.path, c.base, c.local, c.remote), c.expected) << c.name;
  }
}

// Single quotes make a POSIX shell take the path as one word even if the temporary directory has
// spaces in its name.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

TEST(ConfigMergeTest, CleanMergesMatchGitMergeFile) {
  const test::TempDir dir;
  // The local texts use LF and end with a line feed, so merge_texts adds no line-ending change of
  // its own and its output can be compared with git's byte for byte.
  const struct {
    const char* path;
    const char* base;
    const char* local;
    const char* remote;
  } cases[] = {
      {"options.txt", "a\nb\nc\nd\ne\nf\n", "a\nB\nc\nd\ne\nf\n", "a\nb\nc\nd\nE\nf\n"},
      {"config/a.json", "{\n\"a\": 1,\n\"b\": 2,\n\"c\": 3,\n\"d\": 4\n}\n", "{\n\"a\": 1,\n\"x\": 0,\n\"b\": 2,\n\"c\": 3,\n\"d\": 4\n}\n",
       "{\n\"a\": 1,\n\"b\": 2,\n\"c\": 3,\n\"d\": 5\n}\n"},
      {"config/a.toml", "[a]\nx = 1\n\n[b]\ny = 2\n\n[c]\nz = 3\n", "[a]\nx = 2\n\n[b]\ny = 2\n\n[c]\nz = 3\n",
       "[a]\nx = 1\n\n[b]\ny = 2\n\n[c]\nz = 3\nw = 4\n"},
      {"config/a.cfg", "general {\n  a=1\n  b=2\n}\nother {\n  c=3\n}\n", "general {\n  b=2\n}\nother {\n  c=3\n}\n",
       "general {\n  a=1\n  b=2\n}\nother {\n  c=3\n  d=4\n}\n"},
      {"same edit on both sides", "a\nb\nc\n", "a\nx\nc\n", "a\nx\nc\n"},
  };
  for (const auto& c : cases) {
    const MergeOutcome ours = merge_texts(c.path, c.base, c.local, c.remote);
    // This has to stop the test: std::get below would throw if the outcome were another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<TextMerged>(ours)) << c.path;
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before git reads it. Binary mode prevents newline translation, and opening truncates
    // what the previous case wrote.
    std::ofstream(dir.path() / "base", std::ios::binary) << c.base;
    std::ofstream(dir.path() / "local", std::ios::binary) << c.local;
    std::ofstream(dir.path() / "remote", std::ios::binary) << c.remote;
    // git merge-file expects the current file, the base and the other file in that order. With -p
    // the result goes to standard output instead of overwriting the local file.
    const std::string git = test::command_output("git merge-file -p " + quoted(dir.path() / "local") + " " +
                                                 quoted(dir.path() / "base") + " " + quoted(dir.path() / "remote"));
    EXPECT_EQ(std::get<TextMerged>(ours).text, git) << c.path;
  }
}

// Derives the conflict regions from the same three texts that a test stores in conflict_texts, so
// the regions and the texts agree. The texts must be valid UTF-8, because the split results are
// dereferenced unchecked.
Conflict conflict_with_regions(const std::string& path, const std::string& base, const std::string& local,
                               const std::string& remote) {
  Conflict conflict;
  conflict.path = path;
  conflict.hunks =
      merge_lines(*split_normalized_lines(base), *split_normalized_lines(local), *split_normalized_lines(remote))
          .conflicts;
  return conflict;
}

// Owns the containers that inputs() bundles for merge_config_text, so a test can fill in just the
// parts it needs and leave the rest empty.
struct ApplyPlan {
  std::map<std::string, std::string> texts_to_write;
  std::vector<Conflict> conflicts;
  std::map<std::string, ConflictTexts> conflict_texts;
  PreparedTexts prepared;
  ConfigMergeInputs inputs() const { return {texts_to_write, conflicts, conflict_texts, prepared}; }
};

ApplyPlan two_region_plan() {
  ApplyPlan plan;
  const std::string base = "a\nb\nc\nd\ne\n";
  const std::string local = "L0\nb\nc\nL3\ne\n";
  const std::string remote = "R0\nb\nc\nR3\ne\n";
  plan.conflicts.push_back(conflict_with_regions("options.txt", base, local, remote));
  plan.conflict_texts["options.txt"] = {base, local, remote};
  plan.texts_to_write["other.txt"] = "kept\n";
  return plan;
}

// A region takes the local side only if its own key, the path followed by # and a zero-based
// index, says KeepLocal. An unanswered region takes the remote side, and a KeepLocal on the bare
// path does not reach the regions. With just #1 kept local the result is R0, b, c, L3, e.
TEST(ConfigMergeTest, ApplyResolvesRegionsByTheirKeys) {
  using modpack_update::ResolutionMap;
  const struct {
    const char* name;
    ResolutionMap choices;
    const char* written;
  } cases[] = {
      {"only region 1 kept local", {{"options.txt#1", ConflictResolution::KeepLocal}}, "R0\nb\nc\nL3\ne\n"},
      {"no region keys", {}, "R0\nb\nc\nR3\ne\n"},
      {"a whole-file keep-local without region keys", {{"options.txt", ConflictResolution::KeepLocal}},
       "R0\nb\nc\nR3\ne\n"},
      {"both kept local", {{"options.txt#0", ConflictResolution::KeepLocal}, {"options.txt#1", ConflictResolution::KeepLocal}},
       "L0\nb\nc\nL3\ne\n"},
      {"region 0 kept local, 1 explicitly remote",
       {{"options.txt#0", ConflictResolution::KeepLocal}, {"options.txt#1", ConflictResolution::TakeRemote}},
       "L0\nb\nc\nR3\ne\n"},
  };
  const ApplyPlan plan = two_region_plan();
  for (const auto& c : cases) {
    // merge_config_text writes into the map it is given, so each case works on a copy.
    ResolutionMap choices = c.choices;
    auto result = merge_config_text(plan.inputs(), choices);
    ASSERT_TRUE(result.has_value()) << c.name;
    // The local copy has LF endings.
    EXPECT_EQ(*result, (std::map<std::string, std::string>{{"options.txt", c.written}, {"other.txt", "kept\n"}}))
        << c.name;
    // Once the regions are resolved, the entry for the whole file reads TakeRemote, even where the
    // caller had put KeepLocal there or nothing at all.
    EXPECT_EQ(choices.at("options.txt"), ConflictResolution::TakeRemote) << c.name;
  }
}

TEST(ConfigMergeTest, ApplyWritesTheReleaseBytesWhenTheMergeOnlyReproducesThem) {
  struct Case {
    const char* name;
    const char* path;
    std::string base, local, remote;
    modpack_update::ResolutionMap choices;
  };
  // In the first row the unanswered region gives C, so the merge is A, x, C, the release's own
  // lines, and the local CRLF must not be applied to them. In the second, region 0 keeps the local
  // timestamp and a=7 comes from the release, so just the comment differs and the release's bytes
  // are still written.
  const std::vector<Case> cases = {
      {"only the line endings differ", "options.txt", "a\nx\nb\n", "a\r\nx\r\nB\r\n", "A\nx\nC\n", {}},
      {"only the timestamp comment differs", "options.properties", "#Mon Jan 01 10:00:00 UTC 2024\nx=0\na=1\n",
       "#Tue Jan 02 10:00:00 UTC 2024\nx=0\na=5\n", "#Wed Jan 03 10:00:00 UTC 2024\nx=0\na=7\n",
       {{"options.properties#0", ConflictResolution::KeepLocal}}},
  };
  for (const Case& c : cases) {
    ApplyPlan plan;
    plan.conflicts.push_back(conflict_with_regions(c.path, c.base, c.local, c.remote));
    // Without a region the merge would not run for this file, and the expectation below would not
    // test the comparison with the release.
    ASSERT_FALSE(plan.conflicts[0].hunks.empty()) << c.name;
    plan.conflict_texts[c.path] = {c.base, c.local, c.remote};
    modpack_update::ResolutionMap choices = c.choices;
    auto result = merge_config_text(plan.inputs(), choices);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->at(c.path), c.remote) << c.name;
  }
}

TEST(ConfigMergeTest, ApplyKeepsPreparedTextsOfConflictsWithoutRegions) {
  ApplyPlan plan;
  // Its hunks stay empty, so the answer on the bare path decides: KeepLocal picks the prepared
  // text, TakeRemote leaves the planned one.
  Conflict plain;
  plain.path = "config/a.toml";
  plan.conflicts.push_back(plain);
  plan.prepared["config/a.toml"] = "prepared = 1\n";
  plan.texts_to_write["config/a.toml"] = "planned = 1\n";
  modpack_update::ResolutionMap keep{{"config/a.toml", ConflictResolution::KeepLocal}};
  EXPECT_EQ(merge_config_text(plan.inputs(), keep)->at("config/a.toml"), "prepared = 1\n");
  // Unlike a conflict with regions, this one leaves the caller's answer as it was.
  EXPECT_EQ(keep.at("config/a.toml"), ConflictResolution::KeepLocal);
  modpack_update::ResolutionMap take{{"config/a.toml", ConflictResolution::TakeRemote}};
  EXPECT_EQ(merge_config_text(plan.inputs(), take)->at("config/a.toml"), "planned = 1\n");

  ApplyPlan none;
  none.texts_to_write["x.txt"] = "x\n";
  // The path has an answer but no conflict, so neither the planned text nor the answer may change.
  modpack_update::ResolutionMap choices{{"x.txt", ConflictResolution::KeepLocal}};
  EXPECT_EQ(*merge_config_text(none.inputs(), choices), none.texts_to_write);
  EXPECT_EQ(choices, (modpack_update::ResolutionMap{{"x.txt", ConflictResolution::KeepLocal}}));
}

TEST(ConfigMergeTest, ApplyRefusesTextsAndMergesThatAreNotWellFormed) {
  // a.json sorts first and is fine; b.json's local copy has a trailing comma.
  ApplyPlan plan;
  const std::string base = "{\n\"a\": 1,\n\"b\": 2\n}\n";
  const std::string local = "{\n\"a\": 5,\n\"b\": 2\n}\n";
  const std::string remote = "{\n\"a\": 6,\n\"b\": 2\n}\n";
  // Each conflict here has a region, and b.json comes after a.json, so the failure happens once
  // the first file has already been handled.
  plan.conflicts.push_back(conflict_with_regions("a.json", base, local, remote));
  plan.conflict_texts["a.json"] = {base, local, remote};
  const std::string bad_local = "{\n\"a\": 5,\n\"b\": 2,\n}\n";
  Conflict bad = conflict_with_regions("b.json", base, bad_local, remote);
  plan.conflicts.push_back(bad);
  plan.conflict_texts["b.json"] = {base, bad_local, remote};
  modpack_update::ResolutionMap choices{{"a.json", ConflictResolution::KeepLocal}, {"b.json", ConflictResolution::KeepLocal}};
  auto result = merge_config_text(plan.inputs(), choices);
  // One refused file fails the whole call, and the text merged for a.json is not returned either.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), InstanceError::ModpackUpdateMergeInvalid);
  // The answers are rewritten even though the call fails, so a caller cannot count on its map
  // being unchanged after an error.
  EXPECT_EQ(choices.at("a.json"), ConflictResolution::TakeRemote);
  EXPECT_EQ(choices.at("b.json"), ConflictResolution::TakeRemote);

  // Every input balances, but the remote side of one region with the local side of the other
  // leaves a block open.
  ApplyPlan cfg;
  const std::string b2 = "p\nm\nq\n";
  const std::string l2 = "p {\nm\nq }\n";
  const std::string r2 = "p {{\nm\nq }}\n";
  cfg.conflicts.push_back(conflict_with_regions("c.cfg", b2, l2, r2));
  // The region keys used below rely on this split: the common line m must keep the edits to p and
  // q apart.
  ASSERT_EQ(cfg.conflicts[0].hunks.size(), 2U);
  cfg.conflict_texts["c.cfg"] = {b2, l2, r2};
  // Gives "p {{" from the remote side and "q }" from the local side, two opening braces against
  // one closing.
  modpack_update::ResolutionMap mixed{{"c.cfg#0", ConflictResolution::TakeRemote}, {"c.cfg#1", ConflictResolution::KeepLocal}};
  EXPECT_FALSE(merge_config_text(cfg.inputs(), mixed).has_value());
  // The same inputs pass once both regions come from one side, so the refusal above was due to the
  // combination and not to the texts.
  modpack_update::ResolutionMap local_side{{"c.cfg#0", ConflictResolution::KeepLocal}, {"c.cfg#1", ConflictResolution::KeepLocal}};
  EXPECT_EQ(merge_config_text(cfg.inputs(), local_side)->at("c.cfg"), l2);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
