// Custom backgrounds: what the listing shows, the names an add chooses (never replacing a file),
// and what a delete may touch.

#include "launcher_config/backgrounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_config {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> sorted_list(const fs::path& data) {
  auto listed = list_custom_backgrounds(data);
  EXPECT_TRUE(listed);
  std::vector<std::string> names = listed ? *listed : std::vector<std::string>{};
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BackgroundsTest, AddCopiesUnderFreeNamesAndCreatesTheFolderOnlyForAFile) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path folder = data / kBackgroundsFolder;
  const fs::path pics = dir / "pics";
  fs::create_directories(pics);
  ASSERT_TRUE(utils::write_file_atomically(pics / "sunset.png", "png bytes"));
  ASSERT_TRUE(utils::write_file_atomically(pics / "notes.txt", "text"));

  // Nothing to copy: no answer, and not even the folder appears.
  for (const std::string& source : {std::string(), (pics / "missing.png").string(), pics.string()}) {
    auto added = add_custom_background(data, source);
    ASSERT_TRUE(added) << source;
    EXPECT_EQ(*added, "") << source;
  }
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(sorted_list(data), std::vector<std::string>{});

  for (const char* expected : {"sunset.png", "sunset copy.png", "sunset copy 2.png"}) {
    auto added = add_custom_background(data, (pics / "sunset.png").string());
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, expected);
    EXPECT_EQ(utils::read_file(folder / expected).value_or(""), "png bytes");
  }
  EXPECT_EQ(utils::read_file(pics / "sunset.png").value_or(""), "png bytes") << "the source stays";

  // Any file is stored; the listing shows pictures only, a folder named like one included.
  auto text = add_custom_background(data, (pics / "notes.txt").string());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "notes.txt");
  fs::create_directories(folder / "album.JPG");
  EXPECT_EQ(sorted_list(data), (std::vector<std::string>{"album.JPG", "sunset copy 2.png", "sunset copy.png", "sunset.png"}));

  // A dangling link holds its name: the copy goes beside it, never through it.
  fs::create_symlink(dir / "elsewhere.png", folder / "moon.png");
  ASSERT_TRUE(utils::write_file_atomically(pics / "moon.png", "moon"));
  auto beside = add_custom_background(data, (pics / "moon.png").string());
  ASSERT_TRUE(beside);
  EXPECT_EQ(*beside, "moon copy.png");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
}

// A file larger than a picture can be is refused before anything is made or copied: a page that
// named a disk image held the launcher for as long as the copy took.
TEST(BackgroundsTest, AFileLargerThanAnyPictureIsRefusedBeforeCopying) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path huge = dir / "disk.png";
  { std::ofstream(huge, std::ios::binary) << "x"; }
  fs::resize_file(huge, kMaxBackgroundBytes + 1);
  auto added = add_custom_background(data, huge.string());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "the background image is larger than 64 MiB");
  EXPECT_FALSE(fs::exists(data));
}

TEST(BackgroundsTest, DeleteRemovesOnlyAFileOfThatPlainName) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path folder = data / kBackgroundsFolder;
  // Deleting with no folder at all changes nothing and makes nothing.
  EXPECT_TRUE(delete_custom_background(data, "sunset.png"));
  EXPECT_FALSE(fs::exists(data));

  fs::create_directories(folder / "album.png");
  ASSERT_TRUE(utils::write_file_atomically(folder / "sunset.png", "x"));
  ASSERT_TRUE(utils::write_file_atomically(data / "olvex.conf.json", "{}"));
  ASSERT_TRUE(utils::write_file_atomically(dir / "outside.png", "x"));
  fs::create_symlink(dir / "outside.png", folder / "link.png");

  const std::string refused[] = {"",
                                 ".",
                                 "..",
                                 "../../olvex.conf.json",
                                 "..\\..\\olvex.conf.json",
                                 (dir / "outside.png").string(),
                                 "C:outside.png",
                                 "album.png",
                                 "missing.png"};
  for (const std::string& name : refused) EXPECT_TRUE(delete_custom_background(data, name)) << name;
  EXPECT_TRUE(fs::is_directory(folder / "album.png"));
  EXPECT_TRUE(fs::exists(data / "olvex.conf.json"));
  EXPECT_TRUE(fs::exists(dir / "outside.png"));
  EXPECT_TRUE(fs::exists(folder / "sunset.png"));

  EXPECT_TRUE(delete_custom_background(data, "sunset.png"));
  EXPECT_FALSE(fs::exists(folder / "sunset.png"));
  // A link goes as a link; what it points to stays.
  EXPECT_TRUE(delete_custom_background(data, "link.png"));
  EXPECT_FALSE(fs::is_symlink(folder / "link.png"));
  EXPECT_TRUE(fs::exists(dir / "outside.png"));
}

}  // namespace
}  // namespace olvex::launcher_config
