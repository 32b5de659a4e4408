// The update screen's file diff and merge preview on byte buffers.

#include "instance/modpack_update/plan/text_file_diff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olvex::instance::modpack_update::testing {
namespace {

using Reason = TextDiffUnavailable;

TEST(TextFileDiffTest, ReasonsLookAtTheOldSideFirst) {
  const std::string big(2'097'153, 'a');
  struct Case {
    const char* name;
    std::string path;
    std::string old_content;
    std::string new_content;
    std::optional<Reason> reason;
  };
  const Case cases[] = {
      {"equal", "config/a.txt", "x\ny\n", "x\ny\n", std::nullopt},
      {"png whatever the contents", "icon.png", "x\n", "y\n", Reason::NotTextType},
      {"NUL old, bad UTF-8 new", "a.json", std::string("{\0}", 3), "\xff\n", Reason::Binary},
      {"bad UTF-8 new only", "a.json", "{}", "\xff\n", Reason::NotUtf8},
      {"old too large", "config/a.toml", big, "a\n", Reason::TooLarge},
      {"new too large", "config/a.toml", "a\n", big, Reason::TooLarge},
  };
  for (const Case& c : cases) {
    const TextFileDiff diff = text_file_diff(c.path, c.old_content, c.new_content);
    EXPECT_EQ(diff.reason, c.reason) << c.name;
    EXPECT_EQ(diff.hunks.has_value(), !c.reason.has_value()) << c.name;
    if (!c.reason) {
      EXPECT_TRUE(diff.hunks->empty()) << c.name;
    }
  }
}

TEST(TextFileDiffTest, TrailingLineBreakGivesALastEmptyLine) {
  // A final line changed: its hunk shows the empty last line as context.
  const TextFileDiff diff = text_file_diff("a.txt", "a\nb\n", "a\nc\n");
  ASSERT_TRUE(diff.hunks);
  ASSERT_EQ(diff.hunks->size(), 1u);
  const DiffHunk& hunk = diff.hunks->front();
  EXPECT_EQ(hunk.old_start, 1u);
  EXPECT_EQ(hunk.old_lines, 3u);
  EXPECT_EQ(hunk.new_lines, 3u);
  ASSERT_EQ(hunk.lines.size(), 4u);
  EXPECT_EQ(hunk.lines.back().kind, DiffLineKind::Context);
  EXPECT_EQ(hunk.lines.back().text, "");
  EXPECT_EQ(hunk.lines.back().old_number, 3u);
}

TEST(TextFileDiffTest, MergePreview) {
  // Clean merge: the local copy gains the remote's edit.
  const TextFileDiff clean = text_file_merge_preview("c.cfg", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n");
  ASSERT_TRUE(clean.hunks);
  ASSERT_EQ(clean.hunks->size(), 1u);
  std::string added;
  for (const DiffLine& line : clean.hunks->front().lines) {
    if (line.kind == DiffLineKind::Add) added += line.text;
  }
  EXPECT_EQ(added, "C");

  const TextFileDiff same = text_file_merge_preview("c.cfg", "a\nb\n", "a\nB\n", "a\nB\n");
  ASSERT_TRUE(same.hunks);
  EXPECT_TRUE(same.hunks->empty());

  const TextFileDiff conflict = text_file_merge_preview("c.cfg", "a\nb\n", "a\nL\n", "a\nR\n");
  EXPECT_FALSE(conflict.hunks);
  EXPECT_EQ(conflict.reason, Reason::Unavailable);

  // The merge itself takes any path; the diff of its result names why a picture shows no lines.
  const TextFileDiff not_text = text_file_merge_preview("c.png", "a\n", "a\n", "a\n");
  EXPECT_FALSE(not_text.hunks);
  EXPECT_EQ(not_text.reason, Reason::NotTextType);

  const TextFileDiff not_utf8 = text_file_merge_preview("c.txt", "a\n", "a\xFF\n", "b\n");
  EXPECT_EQ(not_utf8.reason, Reason::Unavailable);

  // Each side keeps its braces balanced and the line merge is clean, yet together they close a
  // block that was never opened: the preview must not offer what the update would refuse.
  const TextFileDiff unbalanced = text_file_merge_preview("config/a.cfg", "{\ns1\n}\ns2\n{\ns3\n}\n",
                                                          "{\ns1\ns2\ns3\n}\n", "s1\ns2\n{\ns3\n}\n");
  EXPECT_FALSE(unbalanced.hunks);
  EXPECT_EQ(unbalanced.reason, Reason::Unavailable);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
