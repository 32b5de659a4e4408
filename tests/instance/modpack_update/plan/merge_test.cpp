// Three-way line merge: the region rules with exact conflicts, and a differential against
// git merge-file and GNU diff3 run on the same three files.

#include "instance/modpack_update/plan/merge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

using Lines = std::vector<std::string>;

Lines numbered(std::size_t count) {
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i + 1));
  return lines;
}

// The list is taken by value, so the caller's base stays as it was and calls can be nested to edit
// several lines. `index` must lie inside the list, since the access is unchecked.
Lines with(Lines lines, std::size_t index, std::string text) {
  lines[index] = std::move(text);
  return lines;
}

// The last line gets its newline too, so the tools are not given a file with an unfinished last
// line. An empty list gives an empty text.
std::string joined(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Binary mode keeps "\n" as one byte on every platform, which the byte comparison needs. The
// stream is a temporary and closes at the end of the statement, so the file is complete before a
// command reads it.
void write_lines(const std::filesystem::path& path, const Lines& lines) {
  std::ofstream(path, std::ios::binary) << joined(lines);
}

// The quotes keep a path with spaces as one shell argument; the path itself must hold no single
// quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// `merged` holds the base's lines wherever a region conflicts, so a case with a conflict expects
// both that text and the two sides in `conflicts`.
struct Case {
  const char* name;
  Lines base;
  Lines local;
  Lines remote;
  Lines merged;
  std::vector<MergeConflict> conflicts;
};

TEST(MergeLinesTest, Cases) {
  const Lines b5 = numbered(5);
  // A conflict lists base start, base end (exclusive), then base, local and remote lines. In
  // "touching changes", local covers [2,3) and remote [3,4); they meet at 3 and become one region
  // [2,4), where each side is filled up with the base line it left alone. With index 3 unchanged
  // between the edits, as in "one line apart", both are taken. An insertion has an empty range, so
  // {1, 1} lies before index 1.
  const std::vector<Case> cases = {
      {"local equals base", b5, b5, with(b5, 1, "r"), with(b5, 1, "r"), {}},
      {"remote equals base", b5, with(b5, 1, "l"), b5, with(b5, 1, "l"), {}},
      {"same insertion taken once", {"a", "b"}, {"a", "x", "b"}, {"a", "x", "b"}, {"a", "x", "b"}, {}},
      {"same deletion taken once", {"a", "b", "c"}, {"a", "c"}, {"a", "c"}, {"a", "c"}, {}},
      {"different insertions at one place", {"a", "b"}, {"a", "l", "b"}, {"a", "r", "b"}, {"a", "b"},
       {{1, 1, {}, {"l"}, {"r"}}}},
      {"touching changes share a region", b5, with(b5, 2, "l3"), with(b5, 3, "r4"), b5,
       {{2, 4, {"line 3", "line 4"}, {"l3", "line 4"}, {"line 3", "r4"}}}},
      {"one line apart both taken", b5, with(b5, 2, "l3"), with(b5, 4, "r5"), {"line 1", "line 2", "l3", "line 4", "r5"},
       {}},
      {"deletion against change inside it", b5, {"line 1", "line 2"}, with(b5, 3, "r4"), b5,
       {{2, 5, {"line 3", "line 4", "line 5"}, {}, {"line 3", "r4", "line 5"}}}},
      {"insertion at the end of a change meets it", {"a", "b", "c"}, {"a", "x", "c"}, {"a", "b", "y", "c"},
       {"a", "b", "c"}, {{1, 2, {"b"}, {"x"}, {"b", "y"}}}},
      {"identical change with a touching remote change conflicts", b5, with(b5, 1, "x"),
       with(with(b5, 1, "x"), 2, "y"), b5, {{1, 3, {"line 2", "line 3"}, {"x", "line 3"}, {"x", "y"}}}},
      {"empty texts", {}, {}, {}, {}, {}},
      {"both add to an empty base", {}, {"l"}, {"r"}, {}, {{0, 0, {}, {"l"}, {"r"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MergeResult result = merge_lines(c.base, c.local, c.remote);
    EXPECT_EQ(result.lines, c.merged);
    EXPECT_EQ(result.conflicts, c.conflicts);
  }
}

TEST(MergeLinesTest, TwoConflictsKeepBaseLinesAndTakeTheRest) {
  const Lines base = numbered(20);
  // Both sides edit indexes 2 and 10 differently, while 15 belongs to local and 18 to remote. A
  // conflict must not stop later clean edits from being applied.
  Lines local = with(with(with(base, 2, "l3"), 10, "l11"), 15, "l16");
  Lines remote = with(with(with(base, 2, "r3"), 10, "r11"), 18, "r19");
  const MergeResult result = merge_lines(base, local, remote);
  ASSERT_EQ(result.conflicts.size(), 2u);
  EXPECT_EQ(result.conflicts[0], (MergeConflict{2, 3, {"line 3"}, {"l3"}, {"r3"}}));
  EXPECT_EQ(result.conflicts[1], (MergeConflict{10, 11, {"line 11"}, {"l11"}, {"r11"}}));
  EXPECT_EQ(result.lines, with(with(base, 15, "l16"), 18, "r19"));
}

TEST(MergeLinesTest, RegionsCarryEachSidesChanges) {
  const Lines base = numbered(6);
  // The edit at index 1 is the same on both sides, and the one at index 4 is the remote's own.
  const std::vector<MergeRegion> regions = merge3_lines(base, with(base, 1, "l"), with(with(base, 1, "l"), 4, "r"));
  ASSERT_EQ(regions.size(), 2u);
  // A region holds the local changes, the remote changes and its base range. An identical edit is
  // listed on both sides, so it is for the caller to take it once.
  EXPECT_EQ(regions[0], (MergeRegion{{{{"l"}, 1, 2}}, {{{"l"}, 1, 2}}, 1, 2}));
  EXPECT_EQ(regions[1], (MergeRegion{{}, {{{"r"}, 4, 5}}, 4, 5}));
  // Positions refer to the base and not to the growing output: 0..0 inserts before "a", 1..2 drops
  // "b", and 3..3 appends after the last line.
  EXPECT_EQ(assemble_merge({"a", "b", "c"}, {{{"x", "y"}, 0, 0}, {{}, 1, 2}, {{"z"}, 3, 3}}),
            (Lines{"x", "y", "a", "c", "z"}));
}

// Over 2,000 lines the diff is coarse, so each side is one change from its first to its last
// difference: edits far apart on one side meet the other side's edit between them.
TEST(MergeLinesTest, CoarseDiffOfLargeFilesWidensRegions) {
  const Lines base = numbered(2000);
  // Seen as one change, the two local edits cover [10,1501), and the remote edit at 800 falls
  // inside.
  const Lines local = with(with(base, 10, "l11"), 1500, "l1501");
  const Lines remote = with(base, 800, "r801");
  const MergeResult result = merge_lines(base, local, remote);
  ASSERT_EQ(result.conflicts.size(), 1u);
  EXPECT_EQ(result.conflicts[0].base_start, 10u);
  EXPECT_EQ(result.conflicts[0].base_end, 1501u);
  // Everything either side changed lies inside the one conflict, so the merged text is the base
  // again.
  EXPECT_EQ(result.lines, base);
  // Under the guard the same edits merge cleanly.
  const Lines small = numbered(1999);
  const MergeResult clean = merge_lines(small, with(with(small, 10, "l11"), 1500, "l1501"), with(small, 800, "r801"));
  EXPECT_TRUE(clean.conflicts.empty());
  EXPECT_EQ(clean.lines, with(with(with(small, 10, "l11"), 1500, "l1501"), 800, "r801"));
}

// Random edits of distinct lines; a local and a remote edit are at least one unchanged line
// apart, so the merge is clean and its bytes must equal both tools' output.
TEST(MergeDifferentialTest, CleanMergesMatchGitAndDiff3) {
  test::TempDir dir("olvex-merge");
  // The fixed seed repeats the same rounds in each run, so a round number in a failure message is
  // enough to find its input again.
  std::mt19937 rng(7);
  // The counter runs on through all rounds, so no new line repeats another or a base line.
  // Repeated text could be aligned in more than one way, and the tools might then differ for
  // reasons other than the merge rules.
  int fresh = 0;
  for (int round = 0; round < 60; ++round) {
    const Lines base = numbered(10 + rng() % 50);
    // 0 untouched, 1 local, 2 remote; a side's lines keep one untouched line from the other's.
    std::vector<int> owner(base.size(), 0);
    for (std::size_t i = 0; i < base.size(); ++i) {
      const int side = static_cast<int>(rng() % 4);
      if (side > 2 || side == 0) continue;
      // 3 - side turns 1 into 2 and 2 into 1.
      const int other = 3 - side;
      if ((i > 0 && owner[i - 1] == other) || (i + 1 < base.size() && owner[i + 1] == other)) continue;
      owner[i] = side;
    }
    // Each call draws from the shared generator and counter, so calling it for the two sides in
    // another order would produce different files.
    auto edited = [&](int side) {
      Lines out;
      for (std::size_t i = 0; i < base.size(); ++i) {
        if (owner[i] != side) {
          out.push_back(base[i]);
          continue;
        }
        // An owned line is dropped, replaced by one line or replaced by two, so the sides also
        // differ in length from the base.
        const unsigned what = rng() % 3;
        if (what == 0) continue;  // deleted
        out.push_back("new " + std::to_string(fresh++));
        if (what == 2) out.push_back("new " + std::to_string(fresh++));
      }
      return out;
    };
    const Lines local = edited(1);
    const Lines remote = edited(2);
    write_lines(dir / "base", base);
    write_lines(dir / "local", local);
    write_lines(dir / "remote", remote);
    const MergeResult ours = merge_lines(base, local, remote);
    // This has to hold before the comparison, because for a conflict the tools print markers where
    // the merge keeps base lines.
    ASSERT_TRUE(ours.conflicts.empty()) << round;
    // With -p git prints the result and leaves the local file alone, which diff3 still has to read
    // below. Both tools take local, base, remote in that order.
    const std::string git = test::command_output("git merge-file -p " + quoted(dir / "local") + " " +
                                                 quoted(dir / "base") + " " + quoted(dir / "remote"));
    const std::string diff3 = test::command_output("diff3 -m " + quoted(dir / "local") + " " + quoted(dir / "base") +
                                                   " " + quoted(dir / "remote"));
    ASSERT_EQ(joined(ours.lines), git) << "round " << round;
    ASSERT_EQ(joined(ours.lines), diff3) << "round " << round;
  }
}

// Overlapping replacements far apart: the conflicts match diff3's in number and base range,
// and git's in number.
TEST(MergeDifferentialTest, ConflictRegionsMatchDiff3AndGit) {
  test::TempDir dir("olvex-merge");
  std::mt19937 rng(11);
  int fresh = 0;
  // The groups are the first line, the optional last line and the letter of the command for file
  // 2, which is the base in the calls below.
  const std::regex hunk_head(R"(^2:(\d+)(?:,(\d+))?([acd])$)");
  for (int round = 0; round < 40; ++round) {
    const Lines base = numbered(120);
    Lines local;
    Lines remote;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    std::size_t at = 0;
    // A block ends at most 7 lines after its start (offset up to 3 plus length up to 4) and starts
    // are at least 15 apart. That leaves 8 or more unchanged lines between blocks, so neighbours
    // do not run together.
    for (std::size_t start = 5 + rng() % 5; start + 10 < base.size(); start += 15 + rng() % 10) {
      const std::size_t l_len = 1 + rng() % 4;
      // The remote replacement starts inside the local one, so the two always overlap. With start
      // 5, l_len 3, r_from 7 and r_len 4, local replaces [5,8), remote [7,11), and the expected
      // region is [5,11).
      const std::size_t r_from = start + rng() % l_len;
      const std::size_t r_len = 1 + rng() % 4;
      const std::size_t end = std::max(start + l_len, r_from + r_len);
      for (; at < start; ++at) {
        local.push_back(base[at]);
        remote.push_back(base[at]);
      }
      // Each side copies the base lines outside its own replacement and puts its new text once, at
      // the first replaced line: one or two lines for local, one for remote.
      for (std::size_t i = start; i < end; ++i) {
        if (i >= start + l_len) local.push_back(base[i]);
        else if (i == start) for (std::size_t k = 0; k < 1 + rng() % 2; ++k) local.push_back("l" + std::to_string(fresh++));
        if (i < r_from || i >= r_from + r_len) remote.push_back(base[i]);
        else if (i == r_from) remote.push_back("r" + std::to_string(fresh++));
      }
      at = end;
      expected.emplace_back(start, end);
    }
    for (; at < base.size(); ++at) {
      local.push_back(base[at]);
      remote.push_back(base[at]);
    }
    write_lines(dir / "base", base);
    write_lines(dir / "local", local);
    write_lines(dir / "remote", remote);
    const MergeResult ours = merge_lines(base, local, remote);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const MergeConflict& c : ours.conflicts) ranges.emplace_back(c.base_start, c.base_end);
    ASSERT_EQ(ranges, expected) << round;

    // diff3's plain listing: "====" opens a three-way difference; "2:a,bc" is its base range.
    const std::string listing = test::command_output("diff3 " + quoted(dir / "local") + " " + quoted(dir / "base") +
                                                     " " + quoted(dir / "remote"));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> theirs;
    std::istringstream in(listing);
    bool in_conflict = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("====", 0) == 0) {
        // "====1" or "====3" says that one file alone differs, so those blocks are skipped; the
        // bare header marks all three as different.
        in_conflict = line == "====";
        continue;
      }
      std::smatch m;
      if (in_conflict && std::regex_match(line, m, hunk_head)) {
        const std::uint64_t a = std::stoull(m[1]);
        const std::uint64_t b = m[2].matched ? std::stoull(m[2]) : a;
        theirs.emplace_back(m[3] == "a" ? std::pair(a, a) : std::pair(a - 1, b));
      }
    }
    ASSERT_EQ(ranges, theirs) << "round " << round << "\n" << listing;

    const std::string git = test::command_output("git merge-file -p " + quoted(dir / "local") + " " +
                                                 quoted(dir / "base") + " " + quoted(dir / "remote"));
    std::size_t markers = 0;
    // Stepping one past each hit makes the next search find the following marker. Generated lines
    // begin with "line", "l" or "r", so none can be counted by mistake.
    for (std::size_t pos = 0; (pos = git.find("<<<<<<< ", pos)) != std::string::npos; ++pos) ++markers;
    ASSERT_EQ(markers, ours.conflicts.size()) << round;
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
