// Path equality by components: what makes a path another one and what does not, under the
// running system's rules and under Windows' (drives, UNC shares, the verbatim form).

#include "utils/path_components.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvex::utils {
namespace {

struct SameCase {
  const char* a;
  const char* b;
  bool same;
};

TEST(PathComponentsTest, PosixPathsDifferByNamesNotBySeparatorsOrDots) {
  const SameCase cases[] = {
      {"/home/u/games", "/home/u/games/", true},
      {"/home/u/games", "/home//u///games", true},
      {"/home/u/./games", "/home/u/games", true},
      {"games/x", "games/x/.", true},
      {"./games", "games", false},  // a leading "." stays
      {"/home/u/Games", "/home/u/games", false},
      {"/home/u/../u/games", "/home/u/games", false},  // nothing is resolved
      {"/games", "games", false},
      {"", "", true},
      {"", ".", false},
  };
  for (const SameCase& c : cases) EXPECT_EQ(same_posix_path(c.a, c.b), c.same) << c.a << " | " << c.b;
  EXPECT_EQ(posix_path_components("/a//b/./c/"), (std::vector<std::string>{"/", "a", "b", "c"}));
  EXPECT_EQ(posix_path_components("./a"), (std::vector<std::string>{".", "a"}));
}

TEST(PathComponentsTest, WindowsPrefixesRootsAndSeparators) {
  struct PrefixCase {
    const char* path;
    std::size_t length;
  };
  const PrefixCase prefixes[] = {
      {"C:\\games", 2},          {"c:", 2},
      {"\\\\server\\share\\x", 14}, {"//server/share", 14},
      {"\\\\?\\C:\\x", 6},       {"\\\\?\\UNC\\server\\share\\x", 20},
      {"\\\\?\\pipe\\x", 8},     {"\\\\.\\COM1", 8},
      {"\\\\", 0},               {"games\\x", 0},
      {"1:\\x", 0},
  };
  for (const PrefixCase& c : prefixes) EXPECT_EQ(windows_path_prefix_length(c.path), c.length) << c.path;

  const SameCase cases[] = {
      {"C:\\Games\\mc", "C:\\Games\\mc\\", true},
      {"C:\\Games\\mc", "C:/Games/mc", true},
      {"C:\\Games\\mc", "c:\\Games\\mc", true},  // drive letters ignore case
      {"C:\\Games\\.\\mc", "C:\\Games\\mc", true},
      {"C:\\Games\\\\mc", "C:\\Games\\mc", true},
      {"C:\\Games\\mc", "C:\\games\\mc", false},  // names do not
      {"C:\\Games\\..\\Games\\mc", "C:\\Games\\mc", false},
      {"C:\\Games", "C:Games", false},  // rooted against relative to the drive
      {"C:\\Games", "\\Games", false},
      {"\\\\server\\share", "\\\\server\\share\\", true},
      {"\\\\server\\share\\x", "//server/share/x", true},
      {"\\\\server\\share", "\\\\Server\\share", false},
      {"\\\\?\\C:\\Games", "\\\\?\\c:\\Games", true},
      {"\\\\?\\C:\\Games\\.", "\\\\?\\C:\\Games", false},  // verbatim: "." is a name
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},        // verbatim: "/" does not separate
      {"\\\\?\\C:\\Games", "C:\\Games", false},
      {".\\mc", "mc", false},
      {"games\\mc\\.", "games\\mc", true},
  };
  for (const SameCase& c : cases) EXPECT_EQ(same_windows_path(c.a, c.b), c.same) << c.a << " | " << c.b;
  EXPECT_EQ(windows_path_components("c:/Games//mc/"), (std::vector<std::string>{"C:", "\\", "Games", "mc"}));
  EXPECT_EQ(windows_path_components("//server/share"), (std::vector<std::string>{"\\\\server\\share", "\\"}));
}

}  // namespace
}  // namespace olvex::utils
