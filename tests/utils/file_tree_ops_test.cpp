/*
 * Runs the file copy and the tree removal against injected faults in a temporary folder. A first
 * run with fault step 0 refuses nothing and counts the steps; the loops then repeat the operation
 * once per step with that step refused, and check what is left on disk. The layout is rebuilt
 * before each repetition, because an earlier one may have changed it.
 */
#include "utils/file_tree_ops.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace olvex::utils {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& bytes) {
  // Lets callers name nested files without laying out their folders first.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed by the end of this statement and the
  // bytes can be read back at once.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type bits and keeps the permission bits, so 0640 compares directly. If stat
  // fails, the zeroed struct gives 0.
  return info.st_mode & 07777;
}

TEST(CopyFileReplacingTest, TheTargetIsTheOldFileOrTheWholeCopyAtEveryStep) {
  test::TempDir dir;
  const fs::path from = dir / "from.json";
  const fs::path to = dir / "to.json";
  put(from, std::string(200'000, 'n'));
  fs::permissions(from, fs::perms(0640));

  // Both files must be put back each time: a successful copy replaces the target and a failed one
  // may leave the temporary file changed.
  auto reset = [&] {
    put(to, "old");
    // A copy an earlier run left half-written.
    put(dir / "to.json.copy.tmp", "half");
  };
  reset();
  StepFaultFileOps counting(0, StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(copy_file_replacing(from, to, counting));
  EXPECT_EQ(contents(to), contents(from));
  EXPECT_EQ(mode_of(to), 0640U);
  EXPECT_FALSE(fs::exists(dir / "to.json.copy.tmp"));

  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {StepFaultFileOps::Mode::Fail, StepFaultFileOps::Mode::Stop}) {
      SCOPED_TRACE("step " + std::to_string(step));
      reset();
      StepFaultFileOps faulty(step, mode, ENOSPC);
      const bool copied = bool(copy_file_replacing(from, to, faulty));
      const std::string seen = contents(to);
      EXPECT_TRUE(seen == "old" || seen == contents(from));
      // A refused step need not fail the whole copy, but a reported success must mean that the new
      // content is in place.
      if (copied) {
        EXPECT_EQ(seen, contents(from));
      }
      // A failure the copy saw cleans up after itself, unless the removal itself was refused.
      if (mode == StepFaultFileOps::Mode::Fail && !copied && faulty.steps() > step) {
        // A step count above the refused step shows that the copy went on to further steps after
        // the failure.
        EXPECT_FALSE(fs::exists(dir / "to.json.copy.tmp"));
      }
    }
  }

  auto missing = copy_file_replacing(dir / "absent", to);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  // Missing parent folders of the target are not created for the caller.
  EXPECT_FALSE(copy_file_replacing(from, dir / "no/such/folder/x"));
}

TEST(RemoveTreeTest, RemovesEverythingBelowWithoutFollowingLinks) {
  test::TempDir dir;
  const fs::path outside = dir / "outside";
  put(outside / "keep.txt", "keep");
  const fs::path root = dir / "tree";
  auto lay_out = [&] {
    put(root / "a/b/c.txt", "c");
    put(root / "top.txt", "t");
    fs::create_directories(root / "empty/inner");
    // Link errors are ignored, so where links cannot be made the test still covers the plain files
    // and folders.
    std::error_code ignored;
    fs::create_directory_symlink(outside, root / "a/link-to-outside", ignored);
    fs::create_symlink(dir / "nowhere", root / "dangling", ignored);
  };
  lay_out();
  StepFaultFileOps counting(0, StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(remove_tree(root, counting));
  // symlink_status looks at the entry itself; a plain exists would also report a dangling link as
  // gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(contents(outside / "keep.txt"), "keep");

  // Stopped at any step, a second walk finishes the removal.
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    lay_out();
    // In Stop mode the named step and those after it are refused, as if the process had ended
    // there.
    StepFaultFileOps faulty(step, StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(remove_tree(root, faulty));
    ASSERT_TRUE(remove_tree(root));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_EQ(contents(outside / "keep.txt"), "keep");
  }

  // Nothing there is fine; a file or a link as the root is removed itself.
  EXPECT_TRUE(remove_tree(root));
  put(root, "file");
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(fs::exists(root));
  fs::create_directory_symlink(outside, root);
  EXPECT_TRUE(remove_tree(root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_EQ(contents(outside / "keep.txt"), "keep");
}

TEST(RemoveDirectoryTest, RemovesOnlyAnEmptyFolder) {
  test::TempDir dir;
  fs::create_directories(dir / "full/x");
  // The folder holds only the empty folder x, which is already enough to refuse it.
  auto refused = system_file_ops().remove_directory(dir / "full");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::DirectoryNotEmpty);
  EXPECT_TRUE(system_file_ops().remove_directory(dir / "full/x"));
  EXPECT_FALSE(fs::exists(dir / "full/x"));
}

}  // namespace
}  // namespace olvex::utils
