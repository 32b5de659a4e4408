// Copying folder trees: links are never followed into folders (those staying inside are made
// again, a link to an ancestor does not loop), a destination inside the source is refused, and
// a copy stopped at any file operation leaves only whole files under their names.

#include "instance/helpers/copy_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::helpers {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using Listing = std::vector<std::pair<std::string, std::string>>;

// Creates missing parent folders first. A failed assertion in a helper like this ends only the
// helper, and the calling test goes on.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, content));
}

// Each kind of link has its own outcome: one that stays inside the source is made again with the
// same target, one to an outside folder is dropped, and one to an outside file becomes a plain
// file with that file's content.
TEST(CopyDirRecursive, CopiesTheTreeWithoutFollowingLinksIntoFolders) {
  test::TempDir dir;
  const fs::path world = dir / "saves" / "World";
  put(world / "level.dat", "level");
  put(world / "region" / "r.0.0.mca", std::string(300000, 'r'));
  put(dir / "outside" / "secret.txt", "outside file");
  fs::create_directories(world / "empty");
  // The target resolves from "region", so ".." is World itself; following it would enter the same
  // tree again and again.
  fs::create_directory_symlink("..", world / "region" / "up");                 // to its own ancestor
  fs::create_symlink("../level.dat", world / "region" / "level-link");        // stays inside
  fs::create_directory_symlink(dir / "outside", world / "out-folder");        // a folder outside
  fs::create_symlink(dir / "outside" / "secret.txt", world / "out-file.txt");  // a file outside
  ::chmod((world / "level.dat").c_str(), 0600);

  ASSERT_TRUE(copy_dir_recursive(world, dir / "copy" / "World"));
  // The listing shows a link as "-> target" and has no entry for the empty folder, which is why
  // that folder is checked separately below.
  EXPECT_EQ(tree_listing(dir / "copy" / "World"), (Listing{{"level.dat", "level"},
                                                           {"out-file.txt", "outside file"},
                                                           {"region/level-link", "-> ../level.dat"},
                                                           {"region/r.0.0.mca", std::string(300000, 'r')},
                                                           {"region/up", "-> .."}}));
  EXPECT_TRUE(fs::is_directory(dir / "copy" / "World" / "empty"));
  // `symlink_status` looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy" / "World" / "out-folder")));
  EXPECT_EQ(fs::status(dir / "copy" / "World" / "level.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(CopyDirRecursive, RefusesADestinationInsideTheSource) {
  test::TempDir dir;
  put(dir / "src" / "a.txt", "a");
  fs::create_directory_symlink(dir / "src", dir / "alias");
  // The three are the source itself, a path below it whose parents do not exist yet, and a path
  // through a link. "alias/copy" really lies in "src", which comparing the path texts would not
  // reveal.
  for (const fs::path& destination : {dir / "src", dir / "src" / "inner" / "copy", dir / "alias" / "copy"}) {
    SCOPED_TRACE(destination.string());
    auto copied = copy_dir_recursive(dir / "src", destination);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind(), utils::IoErrorKind::InvalidInput);
  }
  EXPECT_EQ(tree_listing(dir / "src"), (Listing{{"a.txt", "a"}}));
}

TEST(CopyDirRecursive, ALinkToNothingFailsTheCopyAndWhatWasCopiedStays) {
  test::TempDir dir;
  put(dir / "src" / "a.txt", "a");
  fs::create_symlink(dir / "nowhere", dir / "src" / "dangling");
  EXPECT_FALSE(copy_dir_recursive(dir / "src", dir / "dst"));
  // Folder entries come in no fixed order, so a.txt may or may not have been copied before the
  // dangling link stops the run. An empty destination passes as well.
  for (const auto& [name, content] : tree_listing(dir / "dst")) EXPECT_EQ(name, "a.txt");
}

TEST(CopyDirRecursive, StoppedAtAnyStepLeavesOnlyWholeFiles) {
  test::TempDir dir;
  const fs::path source = dir / "src";
  put(source / "a.txt", "alpha");
  put(source / "deep" / "b.bin", std::string(600000, 'b'));
  put(source / "deep" / "c.txt", "c");
  const Listing whole = tree_listing(source);
  // Step 0 stops nothing: this first run must succeed and only counts the file operations, so that
  // the loop below can stop one run at each of them.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(copy_dir_recursive(source, dir / "count", counting));
  // Guards against a loop that tests nothing, which would happen if the copy bypassed the given
  // operations and the count stayed near 0.
  ASSERT_GT(counting.steps(), 8u);
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    const fs::path destination = dir / ("run" + std::to_string(step));
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(copy_dir_recursive(source, destination, ops));
    for (const auto& [name, content] : tree_listing(destination)) {
      // A stopped run may leave its temporary files behind, and those may be partial; the promise
      // covers final names only.
      if (fs::path(name).filename().string().starts_with(".olvex-")) continue;
      const auto found = std::find_if(whole.begin(), whole.end(), [&](const auto& e) { return e.first == name; });
      ASSERT_NE(found, whole.end()) << name;
      // Compared inside EXPECT_TRUE so that a mismatch does not print 600000 bytes.
      EXPECT_TRUE(content == found->second) << name << " is not whole";
    }
  }
  EXPECT_EQ(tree_listing(source), whole);
}

}  // namespace
}  // namespace olvex::instance::helpers
