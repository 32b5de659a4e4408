/*
 * Screens relative path texts by rule, then checks on a real folder tree that symbolic links
 * cannot carry an accepted path out of its root. The text checks run from tables of inputs and
 * touch no files. The joining tests share a fixture that builds a fresh temporary tree with a root
 * and a sibling folder outside it. RootJoiner is held to the answers of join_under_root, which
 * serves as the reference for one path at a time.
 */
#include "utils/path_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(SanitizeFileName, AcceptsOrdinaryRelativePathsUnchanged) {
  // COM10, LPT0 and conx are near misses of the reserved device names, and "a b/c" shows that a
  // space is refused at the end of a component but not inside it.
  for (const std::string& text : std::vector<std::string>{
           "mods/a.jar", "config/.hidden", "a/b/c.txt", "CONFIG.txt", "COM10", "LPT0", "conx",
           "mods/\xE6\x97\xA5\xE6\x9C\xAC.jar", "a<b>|?*\".txt", ".minecraft", "a b/c"}) {
    const auto result = sanitize_file_name(text);
    ASSERT_TRUE(result) << text;
    EXPECT_EQ(*result, text);
  }
}

TEST(SanitizeFileName, RejectsPathsThatAreUnsafeOnWindows) {
  // The s suffix keeps the null byte: "a\0b"s holds three bytes, while a plain literal would be
  // cut to "a" and pass the check. Device names match in either case and with any extension, so
  // "prn.tar.gz" falls on the part before its first dot.
  for (const std::string& text :
       {""s, "/etc/x"s, "C:/x"s, "a\\b"s, "a//b"s, "a/"s, "./a"s, "a/../b"s, "a./b"s,
        "con.txt"s, "Com1"s, "lpt9.log"s, "aux"s, "NUL/x"s, "a /b"s, "a/b "s, " "s, ".."s,
        "a\0b"s, "file.txt:stream"s, "prn.tar.gz"s}) {
    const auto result = sanitize_file_name(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), "MultiMC: unsafe relative path: " + text);
  }
}

struct FaultCase {
  std::string text;
  PathFault fault;
};

TEST(CheckRelativePath, NamesTheBrokenRule) {
  // The table also fixes which fault is reported when several rules are broken. "C:\x" is a
  // forbidden character and not an absolute path, and "a\..\x" is one too, because a backslash
  // does not separate components and its ".." is therefore no component.
  const std::vector<FaultCase> cases = {
      {"../x", PathFault::dot_component},
      {"a/../../x", PathFault::dot_component},
      {"/etc/passwd", PathFault::absolute},
      {"C:\\x", PathFault::forbidden_character},
      {"a\\..\\x", PathFault::forbidden_character},
      {"con", PathFault::device_name},
      {"x\0y"s, PathFault::forbidden_character},
      {"a//b", PathFault::empty},
      {"", PathFault::empty},
      {"a/b.", PathFault::trailing_dot_or_space},
  };
  for (const auto& c : cases) {
    const auto result = check_relative_path(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().fault, c.fault) << c.text;
    // The error carries the full input, not the failing component: for "a/b." the name is "a/b.",
    // not "b.".
    EXPECT_EQ(result.error().name, c.text);
    EXPECT_EQ(olvex_message(result.error()), "unsafe relative path: " + c.text);
  }
}

TEST(CheckPathComponent, AcceptsOneNameOnly) {
  EXPECT_TRUE(check_path_component("world-1"));
  EXPECT_TRUE(check_path_component(".olvex-update"));
  EXPECT_EQ(check_path_component("a/b").error().fault, PathFault::separator);
  EXPECT_EQ(check_path_component("..").error().fault, PathFault::dot_component);
  EXPECT_EQ(check_path_component("").error().fault, PathFault::empty);
  EXPECT_EQ(check_path_component("Aux.png").error().fault, PathFault::device_name);
}

// The root and the outside folder are siblings under base_, so a test can build links that leave
// the root while its files stay in the temporary tree that TearDown removes.
class JoinUnderRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/olvex-guard-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ / "root";
    fs::create_directories(root_ / "inside");
    fs::create_directories(base_ / "outside");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  fs::path root_;
};

TEST_F(JoinUnderRoot, JoinsPathsThatStayInside) {
  // The same text as "/" makes, whether the root ends in a separator, is relative or is empty.
  const fs::path relative_root = fs::path("relative") / "root";
  for (const fs::path& root : {root_, fs::path(root_.native() + "/"), relative_root, fs::path()}) {
    const auto joined = join_under_root(root, "inside/new/file.txt");
    ASSERT_TRUE(joined) << root;
    // The texts are compared because path equality ignores doubled separators and would hide a
    // "root//inside" result.
    EXPECT_EQ(joined->native(), (root / "inside/new/file.txt").native()) << root;
  }
  // A link that stays below the root may be followed.
  fs::create_directory_symlink(root_ / "inside", root_ / "alias");
  EXPECT_TRUE(join_under_root(root_, "alias/file.txt"));
  // So may a root that is itself a link.
  fs::create_directory_symlink(root_, base_ / "root-link");
  EXPECT_TRUE(join_under_root(base_ / "root-link", "alias/file.txt"));
}

TEST_F(JoinUnderRoot, RefusesLinksThatLeadOut) {
  fs::create_directory_symlink(base_ / "outside", root_ / "escape");
  // A relative target is resolved from the folder that holds the link: root/inside/../../outside
  // is base_/outside.
  fs::create_directory_symlink("../../outside", root_ / "inside" / "relative-escape");
  fs::create_symlink("/etc/passwd", root_ / "passwd");
  // The target does not exist, so a plain existence test would take the link for a missing file;
  // it still has to count as leading out.
  fs::create_symlink(base_ / "outside" / "not-yet", root_ / "dangling");
  for (const char* name : {"escape/x", "escape", "inside/relative-escape/x", "passwd", "dangling"}) {
    const auto joined = join_under_root(root_, name);
    ASSERT_FALSE(joined) << name;
    EXPECT_EQ(joined.error().fault, PathFault::leaves_root) << name;
  }
}

TEST_F(JoinUnderRoot, AppliesTheTextRulesFirst) {
  // This path also leads to a folder outside the root, so the dot_component fault shows that the
  // text was judged before links were.
  const auto joined = join_under_root(root_, "../outside/x");
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().fault, PathFault::dot_component);
}

TEST_F(JoinUnderRoot, BatchAnswersAsEachPathAlone) {
  fs::create_directories(root_ / "inside" / "deeper");
  std::ofstream(root_ / "inside" / "file.txt") << "x";
  fs::create_directory_symlink(root_ / "inside", root_ / "alias");
  fs::create_directory_symlink(base_ / "outside", root_ / "escape");
  fs::create_directory_symlink(base_ / "outside", root_ / "inside" / "deeper" / "out");
  // Paths sharing folders in every order: a folder seen plain, missing or under a file must not
  // decide for a sibling or a deeper link.
  const std::vector<std::string> paths = {
      "inside/deeper/a.jar", "inside/deeper/out/x.jar", "inside/deeper/b.jar", "missing/a/b.jar",
      "missing/a/c.jar",     "escape/x.jar",            "alias/deeper/c.jar",  "inside/file.txt/under",
      "inside/file.txt",     "../outside/x",            "missing/a",           "escape"};
  // Both joiners live through the whole test, so whatever they remember from one path is in place
  // for the next. One only joins and the other only checks, which keeps their results independent.
  RootJoiner batch(root_);
  RootJoiner checks(root_);
  // The second pass asks again about the same paths, now with joiners that have already seen them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& path : paths) {
      const auto alone = join_under_root(root_, path);
      const auto checked = checks.check(path);
      ASSERT_EQ(checked.has_value(), alone.has_value()) << path;
      if (!alone) {
        EXPECT_EQ(checked.error(), alone.error()) << path;
      }
      const auto joined = batch.join(path);
      ASSERT_EQ(alone.has_value(), joined.has_value()) << path;
      if (alone) {
        EXPECT_EQ(joined->native(), alone->native()) << path;
      } else {
        EXPECT_EQ(joined.error(), alone.error()) << path;
      }
    }
  }
  // The loop proves only that the answers agree; these two lines fix what the answer is after both
  // passes.
  EXPECT_EQ(batch.join("inside/deeper/out/x.jar").error().fault, PathFault::leaves_root);
  EXPECT_EQ(batch.join("escape/x.jar").error().fault, PathFault::leaves_root);
}

}  // namespace
}  // namespace olvex::utils
