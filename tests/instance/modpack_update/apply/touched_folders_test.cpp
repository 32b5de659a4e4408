// The commit's table of folders: a file is looked up and renamed through its folder's open
// handle, and what the table remembers never outlives a change of the folder, whether the step
// made the folder itself or someone replaced it behind the handle.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "instance/modpack_update/apply/../test_files.hpp"
#include "instance/modpack_update/apply/touched_folders.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;
using testing::write;

std::string read(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : "<absent>";
}

TEST(TouchedFoldersTest, AFolderFirstSeenMissingIsUsedOnceTheTableMadeIt) {
  test::TempDir dir;
  write(dir / "staging/a.txt", "A");
  TouchedFolders folders(dir.path(), utils::system_file_ops());
  // Looked at while it does not exist yet, as the journal's ops do before the moves.
  EXPECT_FALSE(folders.regular_file(dir / "new/deep/a.txt"));
  EXPECT_LT(folders.handle(dir / "new/deep"), 0);

  ASSERT_TRUE(folders.make(dir / "new/deep"));
  EXPECT_GE(folders.handle(dir / "new/deep"), 0);
  ASSERT_TRUE(folders.rename(dir / "staging/a.txt", dir / "new/deep/a.txt"));
  EXPECT_EQ(read(dir / "new/deep/a.txt"), "A");
  EXPECT_TRUE(folders.regular_file(dir / "new/deep/a.txt"));
  EXPECT_FALSE(folders.regular_file(dir / "staging/a.txt"));
}

TEST(TouchedFoldersTest, ANameMissingFromAFolderKeepsTheFoldersHandle) {
  test::TempDir dir;
  write(dir / "mods/a.jar", "A");
  TouchedFolders folders(dir.path(), utils::system_file_ops());
  const int held = folders.handle(dir / "mods");
  ASSERT_GE(held, 0);
  EXPECT_FALSE(folders.regular_file(dir / "mods/a.jar.disabled"));
  // Were the handle closed and opened again, this would take its number.
  const int other = ::dup(STDERR_FILENO);
  ASSERT_GE(other, 0);
  EXPECT_EQ(folders.handle(dir / "mods"), held);
  ::close(other);
  EXPECT_TRUE(folders.regular_file(dir / "mods/a.jar"));
}

TEST(TouchedFoldersTest, AFolderReplacedBehindItsHandleIsFoundAgainByItsPath) {
  test::TempDir dir;
  write(dir / "staging/a.txt", "A");
  write(dir / "staging/b.txt", "B");
  write(dir / "mods/old.jar", "O");
  TouchedFolders folders(dir.path(), utils::system_file_ops());
  ASSERT_TRUE(folders.make(dir / "mods"));
  ASSERT_TRUE(folders.regular_file(dir / "mods/old.jar"));

  // The held handle now names a removed folder; a new one stands at its path.
  fs::remove_all(dir / "mods");
  write(dir / "mods/new.jar", "N");
  EXPECT_FALSE(folders.regular_file(dir / "mods/old.jar"));
  EXPECT_TRUE(folders.regular_file(dir / "mods/new.jar"));

  fs::remove_all(dir / "mods");
  ASSERT_EQ(::mkdir((dir / "mods").c_str(), 0755), 0);
  ASSERT_TRUE(folders.rename(dir / "staging/a.txt", dir / "mods/a.txt"));
  EXPECT_EQ(read(dir / "mods/a.txt"), "A");

  // A folder removed and not made again: the rename fails as it would by path.
  fs::remove_all(dir / "mods");
  auto renamed = folders.rename(dir / "staging/b.txt", dir / "mods/b.txt");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().raw_os_error(), ENOENT);
  EXPECT_EQ(read(dir / "staging/b.txt"), "B");
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Every rename goes from a folder not held yet to another one, each holding a file of that
// name already: whenever the table starts afresh in the middle of a rename, the rename must
// still join the two right folders (with one folder's handle twice, it would "succeed" and
// move nothing).
TEST(TouchedFoldersTest, AStepOverManyFoldersHoldsOnlyAFewOfThemOpen) {
  test::TempDir dir;
  constexpr int kFolders = 300;
  for (int i = 0; i < kFolders; ++i) {
    write(dir / ("mods/" + std::to_string(i) + "/a.jar"), "new " + std::to_string(i));
    write(dir / ("kept/" + std::to_string(i) + "/a.jar"), "old");
  }
  const std::size_t before = open_descriptors();
  TouchedFolders folders(dir.path(), utils::system_file_ops());
  // One folder more, so that the bound falls between a rename's two folders as well as before.
  ASSERT_GE(folders.handle(dir.path()), 0);
  for (int i = 0; i < kFolders; ++i) {
    const fs::path from = dir / ("mods/" + std::to_string(i) + "/a.jar");
    const fs::path to = dir / ("kept/" + std::to_string(i) + "/a.jar");
    ASSERT_TRUE(folders.rename(from, to)) << i;
    ASSERT_EQ(read(to), "new " + std::to_string(i));
    ASSERT_FALSE(fs::exists(from)) << i;
  }
  EXPECT_LE(open_descriptors(), before + 64);
}

TEST(TouchedFoldersTest, ARemovedFolderIsForgottenAndItsParentFlushed) {
  test::TempDir dir;
  TouchedFolders folders(dir.path(), utils::system_file_ops());
  ASSERT_TRUE(folders.make(dir / "gone"));
  ASSERT_GE(folders.handle(dir / "gone"), 0);
  ASSERT_TRUE(fs::remove(dir / "gone"));
  folders.removed(dir / "gone");
  write(dir / "gone/again.txt", "X");
  EXPECT_TRUE(folders.regular_file(dir / "gone/again.txt"));
  EXPECT_TRUE(folders.flush());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
