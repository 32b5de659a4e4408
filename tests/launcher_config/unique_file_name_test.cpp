// Free names beside items of the same name: the copy series, where the name is split, and what
// counts as taken.

#include "launcher_config/unique_file_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_config {
namespace {

namespace fs = std::filesystem;

TEST(UniqueFileName, FollowsTheCopySeriesSplitAtTheLastDot) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> taken;
    std::string wanted;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "Pack.zip", "Pack.zip"},
      {{"Pack.zip"}, "Pack.zip", "Pack copy.zip"},
      {{"Pack.zip", "Pack copy.zip"}, "Pack.zip", "Pack copy 2.zip"},
      {{"Pack.zip", "Pack copy.zip", "Pack copy 2.zip"}, "Pack.zip", "Pack copy 3.zip"},
      {{"World"}, "World", "World copy"},
      {{"my.pack"}, "my.pack", "my copy.pack"},
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar copy.gz"},
      {{"README", "README copy"}, "README", "README copy 2"},
      {{".hidden", " copy.hidden"}, ".hidden", " copy 2.hidden"},
      {{"sunset.png/"}, "sunset.png", "sunset copy.png"},  // a folder of that name is taken too
      {{".hidden"}, ".hidden", " copy.hidden"},
      {{"a."}, "a.", "a copy"},
      {{"link"}, "link", "link copy"},  // a dangling link is something
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path folder = dir / std::to_string(i);
    fs::create_directories(folder);
    for (const std::string& name : cases[i].taken) {
      if (name.ends_with("/")) {
        fs::create_directories(folder / name);
      } else if (name == "link") {
        fs::create_symlink(dir / "nowhere", folder / name);
      } else if (name == "World") {
        fs::create_directories(folder / name);
      } else {
        ASSERT_TRUE(utils::write_file_atomically(folder / name, "x"));
      }
    }
    EXPECT_EQ(unique_file_name(folder, cases[i].wanted), folder / cases[i].expected) << cases[i].wanted;
  }
  // Bytes that are not UTF-8 are taken as text.
  EXPECT_EQ(unique_file_name(dir.path(), "a\xff.txt"), dir / "a\xEF\xBF\xBD.txt");
}

}  // namespace
}  // namespace olvex::launcher_config
