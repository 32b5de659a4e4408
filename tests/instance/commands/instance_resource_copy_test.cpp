// Copying and moving items between instances' folders: free copy names, the order of targets
// and of the checks, unpacking with `decompress`, and that a failed copy or move leaves the
// source as it was.

#include "instance/commands/instance_resource_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::commands {
namespace {

namespace fs = std::filesystem;
using test::tree_listing;
using test::write_zip;
using Listing = std::vector<std::pair<std::string, std::string>>;

// Copies and moves real files between temp folders and checks the result by listing the whole
// target tree. A test lays out its files with put, calls copy_resource_to_instances or
// move_resource_to_instance with a lookup from instance id to target folder, and compares the
// error and the listing. A listing pairs each path with its content in sorted order, so a stray
// file, a wrong name and an overwritten file all show. Where a failure at a certain point is
// needed, a StepFaultFileOps is passed in as the file operations.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, content));
}

class ResourceCopyTest : public ::testing::Test {
 protected:
  // Instances "a" and "b" with their target folders (not made yet); any other id is unknown.
  TargetFolderLookup lookup() const {
    // The lambda holds the fixture's this pointer, so it may be used only while the test object
    // lives. An empty optional is how an unknown id is reported.
    return [this](std::string_view id) -> std::optional<fs::path> {
      if (id == "a") return dir_ / "a" / "resourcepacks";
      if (id == "b") return dir_ / "b" / "resourcepacks";
      return std::nullopt;
    };
  }
  Listing in(const char* id) const { return tree_listing(dir_ / id / "resourcepacks"); }

  test::TempDir dir_;
};

TEST_F(ResourceCopyTest, AFileTakesTheFirstFreeCopyName) {
  put(dir_ / "src" / "Pack.zip", "pack");
  put(dir_ / "a" / "resourcepacks" / "Pack.zip", "old");
  put(dir_ / "a" / "resourcepacks" / "Pack copy.zip", "older");
  // In "a" both "Pack.zip" and "Pack copy.zip" are taken, so numbering starts at 2. In "b" the
  // first pass takes the plain name and the second finds it in use.
  ASSERT_TRUE(copy_resource_to_instances(dir_ / "src" / "Pack.zip", {"a", "b", "b"}, lookup(), false));
  EXPECT_EQ(in("a"), (Listing{{"Pack copy 2.zip", "pack"}, {"Pack copy.zip", "older"}, {"Pack.zip", "old"}}));
  // The same id twice is served twice; the target folder is made when missing.
  EXPECT_EQ(in("b"), (Listing{{"Pack copy.zip", "pack"}, {"Pack.zip", "pack"}}));
  EXPECT_EQ(*utils::read_file(dir_ / "src" / "Pack.zip"), "pack");
}

TEST_F(ResourceCopyTest, AFolderIsCopiedIntoEveryTargetAndDecompressIsIgnoredForIt) {
  put(dir_ / "src" / "World" / "level.dat", "level");
  put(dir_ / "a" / "resourcepacks" / "World" / "level.dat", "mine");
  put(dir_ / "b" / "resourcepacks" / "World" / "level.dat", "theirs");
  // The trailing slash gives the path an empty filename(), so the name "World" has to come from
  // the component before it.
  ASSERT_TRUE(copy_resource_to_instances(dir_ / "src" / "World/", {"a", "b"}, lookup(), true));
  EXPECT_EQ(in("a"), (Listing{{"World copy/level.dat", "level"}, {"World/level.dat", "mine"}}));
  EXPECT_EQ(in("b"), (Listing{{"World copy/level.dat", "level"}, {"World/level.dat", "theirs"}}));
}

TEST_F(ResourceCopyTest, DecompressUnpacksIntoAFolderNamedAfterTheArchive) {
  write_zip(dir_ / "pack.zip", {{"pack.mcmeta", "{}"}, {"assets/a.png", "png"}});
  write_zip(dir_ / "my.pack.zip", {{"x.txt", "x"}});
  write_zip(dir_ / "upper.ZIP", {{"y.txt", "y"}});
  // The repeated names make the second unpacking look for a free folder name.
  for (const char* name : {"pack.zip", "pack.zip", "my.pack.zip", "my.pack.zip", "upper.ZIP"}) {
    ASSERT_TRUE(copy_resource_to_instances(dir_ / name, {"a"}, lookup(), true)) << name;
  }
  // The copy suffix goes before the last dot even for a folder: "my.pack.zip" unpacks to
  // "my.pack", and the second time to "my copy.pack". "upper.ZIP" is unpacked too but keeps its
  // full name, as only a lower-case ".zip" is cut off.
  EXPECT_EQ(in("a"), (Listing{{"my copy.pack/x.txt", "x"},
                              {"my.pack/x.txt", "x"},
                              {"pack copy/assets/a.png", "png"},
                              {"pack copy/pack.mcmeta", "{}"},
                              {"pack/assets/a.png", "png"},
                              {"pack/pack.mcmeta", "{}"},
                              {"upper.ZIP/y.txt", "y"}}));
  // Cutting the ending here would leave an empty folder name, so the name stays whole.
  EXPECT_EQ(decompressed_folder_name(".zip"), ".zip");
  EXPECT_EQ(decompressed_folder_name("a.zip"), "a");
  EXPECT_EQ(decompressed_folder_name("a.jar"), "a.jar");
}

TEST_F(ResourceCopyTest, DecompressFailuresAnswerZipFileProcessFailed) {
  put(dir_ / "not-a-zip.zip", "plain text");
  EXPECT_EQ(copy_resource_to_instances(dir_ / "not-a-zip.zip", {"a"}, lookup(), true).error(),
            InstanceError::ZipFileProcessFailed);
  // The archive has to open before its folder is made, so a bad file leaves no empty folder.
  EXPECT_FALSE(fs::exists(dir_ / "a" / "resourcepacks" / "not-a-zip"));

  write_zip(dir_ / "evil.zip", {{"ok.txt", "ok"}, {"../../escaped.txt", "evil"}});
  EXPECT_EQ(copy_resource_to_instances(dir_ / "evil.zip", {"a"}, lookup(), true).error(),
            InstanceError::ZipFileProcessFailed);
  // Entries are written in order and not rolled back: "ok.txt" comes first and stays, then the
  // second entry stops the unpacking.
  EXPECT_EQ(in("a"), (Listing{{"evil/ok.txt", "ok"}}));
  // From a/resourcepacks/evil, two steps up is "a", so this is where the entry would land if its
  // path were followed.
  EXPECT_FALSE(fs::exists(dir_ / "a" / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));

  // A stored name with U+0000 is an invalid name: the archive is refused before its folder is
  // made, so no entry can land under another entry's name.
  write_zip(dir_ / "nul.zip", {{"options.txt", "mine"}, {std::string("options.txt\0.bak", 16), "theirs"}});
  // The length 16 counts 11 characters, the NUL and ".bak". Without it the C string would end at
  // the NUL and both entries would have the same name.
  EXPECT_EQ(copy_resource_to_instances(dir_ / "nul.zip", {"a"}, lookup(), true).error(),
            InstanceError::ZipFileProcessFailed);
  EXPECT_FALSE(fs::exists(dir_ / "a" / "resourcepacks" / "nul"));
}

TEST_F(ResourceCopyTest, ErrorsComeInTheOrderOfTheChecksAndTargets) {
  put(dir_ / "src" / "p.zip", "p");
  // An unknown id in the middle: the first target has its copy, the last is not touched.
  EXPECT_EQ(copy_resource_to_instances(dir_ / "src" / "p.zip", {"a", "nobody", "b"}, lookup(), false).error(),
            InstanceError::InstanceNotFoundById);
  // Targets are served one after another, and an error does not undo the copies already made.
  EXPECT_EQ(in("a"), (Listing{{"p.zip", "p"}}));
  EXPECT_FALSE(fs::exists(dir_ / "b"));
  // The source is checked first, also with no target at all.
  EXPECT_EQ(copy_resource_to_instances(dir_ / "missing", {}, lookup(), false).error(), InstanceError::InvalidSourcePath);
  // The path leads to an existing folder, but its last component is "..", which gives no name to
  // copy under.
  EXPECT_EQ(copy_resource_to_instances(dir_ / "src" / "..", {"a"}, lookup(), false).error(),
            InstanceError::InvalidSourcePath);
  // A valid source with no targets succeeds and does nothing.
  EXPECT_TRUE(copy_resource_to_instances(dir_ / "src" / "p.zip", {}, lookup(), false));
  // A folder that cannot be made.
  put(dir_ / "b", "a file where the instance folder should be");
  // "b" is a plain file now, so "b/resourcepacks" cannot be created. This relies on the earlier
  // failed call having stopped before "b".
  EXPECT_EQ(copy_resource_to_instances(dir_ / "src" / "p.zip", {"b"}, lookup(), false).error(),
            InstanceError::FolderCreationFailed);
}

TEST_F(ResourceCopyTest, ACopyIntoItsOwnSourceIsRefused) {
  put(dir_ / "a" / "resourcepacks" / "x.txt", "x");
  // Whatever the id, the target lies inside the folder being copied, where a recursive copy would
  // keep meeting its own output.
  const TargetFolderLookup self = [this](std::string_view) -> std::optional<fs::path> {
    return dir_ / "a" / "resourcepacks" / "inner";
  };
  EXPECT_EQ(copy_resource_to_instances(dir_ / "a" / "resourcepacks", {"a"}, self, false).error(),
            InstanceError::FileCopyFailed);
  EXPECT_EQ(in("a"), (Listing{{"x.txt", "x"}}));
}

TEST_F(ResourceCopyTest, AFailedFileCopyLeavesNoPartialFile) {
  put(dir_ / "src" / "big.zip", std::string(700000, 'z'));
  // Step 0 never matches, so this run succeeds and only counts the file operations; the loop then
  // fails them one by one.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(copy_resource_to_instances(dir_ / "src" / "big.zip", {"a"}, lookup(), false, counting));
  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    SCOPED_TRACE(step);
    // Without a clean target an earlier success would push the next copy to "big copy.zip".
    fs::remove_all(dir_ / "a");
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Fail);
    auto copied = copy_resource_to_instances(dir_ / "src" / "big.zip", {"a"}, lookup(), false, ops);
    const Listing there = in("a");
    // A failing step need not fail the copy. Either success is reported and the file is complete,
    // or an error is reported and nothing is left, not even a temporary file.
    if (copied) {
      EXPECT_EQ(there, (Listing{{"big.zip", std::string(700000, 'z')}}));
    } else {
      EXPECT_TRUE(there.empty());
    }
  }
}

TEST_F(ResourceCopyTest, MoveRenamesIntoAFreeNameOrLeavesTheSource) {
  put(dir_ / "src" / "Pack.zip", "moved");
  put(dir_ / "a" / "resourcepacks" / "Pack.zip", "there");
  // A move follows the same naming as a copy: the taken "Pack.zip" is kept and the newcomer
  // becomes "Pack copy.zip".
  ASSERT_TRUE(move_resource_to_instance(dir_ / "src" / "Pack.zip", "a", lookup()));
  EXPECT_EQ(in("a"), (Listing{{"Pack copy.zip", "moved"}, {"Pack.zip", "there"}}));
  EXPECT_FALSE(fs::exists(dir_ / "src" / "Pack.zip"));

  put(dir_ / "src" / "World" / "level.dat", "w");
  ASSERT_TRUE(move_resource_to_instance(dir_ / "src" / "World", "b", lookup()));
  EXPECT_EQ(in("b"), (Listing{{"World/level.dat", "w"}}));

  // Another file system refuses the rename; there is no copy to fall back on.
  put(dir_ / "src" / "stays.zip", "s");
  // EXDEV is the error a rename gives across file systems, here raised at the very first
  // operation.
  utils::StepFaultFileOps cross_device(1, utils::StepFaultFileOps::Mode::Fail, EXDEV);
  EXPECT_EQ(move_resource_to_instance(dir_ / "src" / "stays.zip", "a", lookup(), cross_device).error(),
            InstanceError::FileMoveFailed);
  EXPECT_EQ(*utils::read_file(dir_ / "src" / "stays.zip"), "s");

  // The source exists here, so the unknown id is what fails; below, the id is known and the source
  // is missing.
  EXPECT_EQ(move_resource_to_instance(dir_ / "src" / "stays.zip", "nobody", lookup()).error(),
            InstanceError::InstanceNotFoundById);
  EXPECT_EQ(move_resource_to_instance(dir_ / "src" / "gone", "a", lookup()).error(), InstanceError::InvalidSourcePath);
}

}  // namespace
}  // namespace olvex::instance::commands
