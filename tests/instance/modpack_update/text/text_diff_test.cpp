// Line diff and hunks: the rules that pick one answer among equal ones, the size guard, and a
// differential against GNU diff run on the same files.

#include "instance/modpack_update/text/text_diff.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_output.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

using Lines = std::vector<std::string>;

Lines numbered(std::size_t count, const std::string& prefix = "line ") {
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i + 1));
  return lines;
}

Lines apply(const Lines& base, const std::vector<LineChange>& changes) {
  Lines out;
  std::size_t p = 0;
  for (const LineChange& c : changes) {
    out.insert(out.end(), base.begin() + p, base.begin() + c.start);
    out.insert(out.end(), c.lines.begin(), c.lines.end());
    p = c.end;
  }
  out.insert(out.end(), base.begin() + p, base.end());
  return out;
}

void write_lines(const std::filesystem::path& path, const Lines& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << '\n';
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// "@@ -a,b +c,d @@" headers and the body lines, the way diff -U3 prints them.
std::string render(const std::vector<DiffHunk>& hunks) {
  std::ostringstream out;
  auto range = [&](std::uint64_t start, std::uint64_t count) {
    out << start;
    if (count != 1) out << ',' << count;
  };
  for (const DiffHunk& h : hunks) {
    out << "@@ -";
    range(h.old_start, h.old_lines);
    out << " +";
    range(h.new_start, h.new_lines);
    out << " @@\n";
    for (const DiffLine& line : h.lines) {
      out << (line.kind == DiffLineKind::Context ? ' ' : line.kind == DiffLineKind::Add ? '+' : '-') << line.text
          << '\n';
    }
  }
  return out.str();
}

TEST(SplitLinesTest, Cases) {
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"a\r\nb", {"a", "b"}},   {"a\n", {"a"}},         {"", {}},          {"a\rb", {"a\rb"}},
      {"a\n\n", {"a", ""}},     {"\n", {""}},           {"a\r\n\r\n", {"a", ""}},
      {"a\r", {"a\r"}},         {"x\ny\nz", {"x", "y", "z"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_lines(text), lines) << ::testing::PrintToString(text);
}

TEST(DiffLinesTest, TieInsertsTheOtherLineFirst) {
  EXPECT_EQ(diff_lines({"a", "b"}, {"b", "a"}), (std::vector<LineChange>{{{"b"}, 0, 0}, {{}, 1, 2}}));
  EXPECT_TRUE(diff_lines({"a", "b"}, {"a", "b"}).empty());
  EXPECT_EQ(diff_lines({}, {"x"}), (std::vector<LineChange>{{{"x"}, 0, 0}}));
  EXPECT_EQ(diff_lines({"x", "y"}, {}), (std::vector<LineChange>{{{}, 0, 2}}));
  // A replaced line is one change whose lines follow the insertion-first walk.
  EXPECT_EQ(diff_lines({"a", "b", "c"}, {"a", "x", "c"}), (std::vector<LineChange>{{{"x"}, 1, 2}}));
  EXPECT_EQ(line_edits({"a", "b"}, {"b", "a"}), (std::vector<LineEdit>{{0, 0, 0, 1}, {1, 2, 2, 2}}));
}

TEST(DiffLinesTest, GuardBetweenTableAndCoarsePath) {
  EXPECT_TRUE(diff_uses_table(1999, 1999));
  EXPECT_FALSE(diff_uses_table(2000, 2000));
  EXPECT_TRUE(diff_uses_table(3999999, 0));
  EXPECT_FALSE(diff_uses_table(4000000, 0));
  EXPECT_FALSE(diff_uses_table(SIZE_MAX, SIZE_MAX));
  EXPECT_FALSE(diff_uses_table(SIZE_MAX - 1, 1));
  for (const std::size_t size : {std::size_t{1999}, std::size_t{2000}}) {
    SCOPED_TRACE(size);
    const Lines base = numbered(size);
    Lines other = base;
    other[9] = "changed 10";
    other[1499] = "changed 1500";
    const std::vector<LineChange> changes = diff_lines(base, other);
    if (size == 1999) {
      EXPECT_EQ(changes, (std::vector<LineChange>{{{"changed 10"}, 9, 10}, {{"changed 1500"}, 1499, 1500}}));
    } else {
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0].start, 9u);
      EXPECT_EQ(changes[0].end, 1500u);
      EXPECT_EQ(changes[0].lines, Lines(other.begin() + 9, other.begin() + 1500));
    }
    EXPECT_EQ(apply(base, changes), other);
    EXPECT_EQ(line_edits(base, other), (std::vector<LineEdit>{{9, 10, 9, 10}, {1499, 1500, 1499, 1500}}));
  }
  // Both middles empty on the coarse path: no change; the suffix stops where the prefix ends.
  EXPECT_TRUE(diff_lines(numbered(2000), numbered(2000)).empty());
  Lines longer = numbered(2000);
  longer.insert(longer.begin() + 5, "x");
  EXPECT_EQ(diff_lines(numbered(2000), longer), (std::vector<LineChange>{{{"x"}, 5, 5}}));
  EXPECT_EQ(diff_lines(Lines(2000, "a"), Lines(2001, "a")), (std::vector<LineChange>{{{"a"}, 2000, 2000}}));
}

TEST(DiffHunksTest, Cases) {
  const HideEdit none;
  // Empty old text.
  auto hunks = diff_hunks({}, {"x", "y", "z"}, none);
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(render(hunks), "@@ -0,0 +1,3 @@\n+x\n+y\n+z\n");
  EXPECT_EQ(hunks[0].edits, (std::vector<Region>{{0, 0}}));
  EXPECT_EQ(hunks[0].lines[2].new_number, 3u);
  EXPECT_EQ(hunks[0].lines[2].old_number, std::nullopt);
  // Swapped pair: one hunk, add b, context a, delete b.
  hunks = diff_hunks({"a", "b"}, {"b", "a"}, none);
  EXPECT_EQ(render(hunks), "@@ -1,2 +1,2 @@\n+b\n a\n-b\n");
  EXPECT_EQ(hunks[0].lines[0].edit, 0u);
  EXPECT_EQ(hunks[0].lines[1].edit, std::nullopt);
  EXPECT_EQ(hunks[0].lines[2].edit, 1u);
  EXPECT_TRUE(diff_hunks({"a"}, {"a"}, none).empty());

  // Edits 6 unchanged lines apart share a hunk, 7 apart do not.
  const Lines old_lines = numbered(30);
  for (const auto& [gap, count] : std::vector<std::pair<int, std::size_t>>{{6, 1}, {7, 2}}) {
    Lines changed = old_lines;
    changed[10] = "x";
    changed[10 + gap + 1] = "y";
    EXPECT_EQ(diff_hunks(old_lines, changed, none).size(), count) << gap;
  }
  // Leading context of one line at index 1, no trailing context after the last line; the
  // deleted line comes before the added one and both carry the same edit.
  Lines edited = numbered(5);
  edited[1] = "two";
  edited[4] = "five";
  hunks = diff_hunks(numbered(5), edited, none);
  ASSERT_EQ(hunks.size(), 1u);
  EXPECT_EQ(render(hunks), "@@ -1,5 +1,5 @@\n line 1\n-line 2\n+two\n line 3\n line 4\n-line 5\n+five\n");
  EXPECT_EQ(hunks[0].lines[1].edit, 0u);
  EXPECT_EQ(hunks[0].lines[2].edit, 0u);
  EXPECT_EQ(hunks[0].lines[6].edit, 1u);
  EXPECT_EQ(hunks[0].edits, (std::vector<Region>{{1, 2}, {4, 5}}));

  // Hiding the middle of three edits two lines apart splits the others, and its lines show
  // nowhere, not even as context.
  Lines three = numbered(12);
  three[2] = "A";
  three[5] = "B";
  three[8] = "C";
  hunks = diff_hunks(numbered(12), three, [](const LineEdit& e) { return e.old_start == 5; });
  EXPECT_EQ(render(hunks),
            "@@ -1,5 +1,5 @@\n line 1\n line 2\n-line 3\n+A\n line 4\n line 5\n"
            "@@ -7,6 +7,6 @@\n line 7\n line 8\n-line 9\n+C\n line 10\n line 11\n line 12\n");
  EXPECT_TRUE(diff_hunks(numbered(12), three, [](const LineEdit&) { return true; }).empty());
}

// Both answers are minimal, so the number of deleted plus added lines must equal GNU diff's.
TEST(TextDiffDifferentialTest, MinimalCountsMatchGnuDiff) {
  test::TempDir dir("olvex-diff");
  std::mt19937 rng(1234);
  for (int round = 0; round < 150; ++round) {
    auto random_lines = [&] {
      Lines lines(rng() % 60);
      for (std::string& line : lines) line = std::string(1, static_cast<char>('a' + rng() % 4));
      return lines;
    };
    const Lines a = random_lines();
    const Lines b = random_lines();
    write_lines(dir / "a", a);
    write_lines(dir / "b", b);
    const std::string out = test::command_output("diff --minimal " + quoted(dir / "a") + " " + quoted(dir / "b"));
    std::size_t expected = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("< ", 0) == 0 || line.rfind("> ", 0) == 0) ++expected;
    const std::vector<LineChange> changes = diff_lines(a, b);
    std::size_t ours = 0;
    for (const LineChange& c : changes) ours += (c.end - c.start) + c.lines.size();
    ASSERT_EQ(ours, expected) << "round " << round << "\n" << out;
    ASSERT_EQ(apply(a, changes), b) << "round " << round;
  }
}

// Over lists whose lines are all distinct the answer is unique, so hunks match hunk for hunk.
TEST(TextDiffDifferentialTest, HunksMatchGnuUnifiedDiff) {
  test::TempDir dir("olvex-diff");
  std::mt19937 rng(99);
  int fresh = 0;
  for (int round = 0; round < 150; ++round) {
    const Lines a = numbered(rng() % 80);
    Lines b;
    for (const std::string& line : a) {
      const unsigned roll = rng() % 10;
      if (roll == 0) continue;  // deleted
      if (roll == 1) b.push_back("new " + std::to_string(fresh++));
      if (roll != 2) b.push_back(line);
      else b.push_back("new " + std::to_string(fresh++));  // replaced
    }
    while (rng() % 3 == 0) b.push_back("new " + std::to_string(fresh++));
    write_lines(dir / "a", a);
    write_lines(dir / "b", b);
    std::string out = test::command_output("diff -U3 " + quoted(dir / "a") + " " + quoted(dir / "b"));
    // Drop the two file header lines.
    for (int header = 0; header < 2 && !out.empty(); ++header) out.erase(0, out.find('\n') + 1);
    ASSERT_EQ(render(diff_hunks(a, b, HideEdit{})), out) << "round " << round;
  }
}

// Lists too long for the table still get their edits one by one, by the shortest script; only
// a script whose search would need more than the table's memory falls back to one change.
TEST(LineEditsTest, LongListsGetTheShortestScript) {
  const Lines base = numbered(5000);
  Lines other = base;
  other[9] = "changed 10";
  other.erase(other.begin() + 2500);
  other.insert(other.begin() + 4000, "new");
  ASSERT_FALSE(diff_uses_table(base.size() - 9, other.size() - 9));
  EXPECT_EQ(line_edits(base, other),
            (std::vector<LineEdit>{{9, 10, 9, 10}, {2500, 2501, 2500, 2500}, {4001, 4001, 4000, 4001}}));

  Lines every_hundredth = base;
  for (std::size_t i = 50; i < every_hundredth.size(); i += 100) every_hundredth[i] += " edited";
  const std::vector<LineEdit> edits = line_edits(base, every_hundredth);
  ASSERT_EQ(edits.size(), 50u);
  for (std::size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(edits[i], (LineEdit{50 + 100 * i, 51 + 100 * i, 50 + 100 * i, 51 + 100 * i}));
  EXPECT_EQ(diff_hunks(base, every_hundredth, nullptr).size(), 50u);

  Lines unrelated;
  for (std::size_t i = 0; i < 3000; ++i) unrelated.push_back("other " + std::to_string(i));
  EXPECT_EQ(line_edits(numbered(3000), unrelated), (std::vector<LineEdit>{{0, 3000, 0, 3000}}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing

