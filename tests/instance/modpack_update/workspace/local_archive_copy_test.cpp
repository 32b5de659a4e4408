// The copy of a user's archive into the update workspace: what every cut-off step leaves (never
// a partial archive under its SHA-1 name, no temporary file after a failure), a source that no
// longer holds the bytes it was hashed as, and the errors of the two forms.

#include "instance/modpack_update/workspace/local_archive_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

std::string archive_copy_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LocalArchiveCopyTest : public ::testing::Test {
 protected:
  LocalArchiveCopyTest() {
    // Larger than one read buffer, so the copy takes several writes.
    bytes_.reserve(200'000);
    for (int i = 0; bytes_.size() < 200'000; ++i) bytes_ += "entry " + std::to_string(i) + "\n";
    testing::write(source_, bytes_);
    sha1_ = test::sha1_hex(bytes_);
  }
  fs::path remote() const { return instance_ / ".olvex-update" / "remote"; }
  fs::path target() const { return remote() / (sha1_ + ".zip"); }

  test::TempDir tmp_;
  fs::path instance_ = tmp_.path() / "versions" / "pack";
  fs::path source_ = tmp_.path() / "picked" / "pack.zip";
  std::string bytes_;
  std::string sha1_;
};

TEST_F(LocalArchiveCopyTest, EveryCutOffStepLeavesTheWholeArchiveOrNone) {
  fs::create_directories(instance_);
  // A temporary file that a killed copy left behind is replaced.
  testing::write(remote() / (sha1_ + ".zip.part"), "cut off");
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
  ASSERT_TRUE(copy_local_archive(source_, instance_, sha1_, counting));
  EXPECT_EQ(archive_copy_bytes(target()), bytes_);
  EXPECT_EQ(test::snapshot_tree(remote()).size(), 1u);

  for (std::size_t step = 1; step <= counting.steps(); ++step) {
    for (const auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      const bool crash = mode == utils::StepFaultFileOps::Mode::Stop;
      SCOPED_TRACE("step " + std::to_string(step) + (crash ? " stop" : " fail"));
      fs::remove_all(instance_ / ".olvex-update");
      utils::StepFaultFileOps faulty(step, mode, ENOSPC);
      const bool copied = copy_local_archive(source_, instance_, sha1_, faulty).has_value();
      if (copied || fs::exists(target())) {
        EXPECT_EQ(archive_copy_bytes(target()), bytes_);
      }
      if (!crash && !copied) {
        for (const auto& [path, entry] : test::snapshot_tree(instance_)) {
          EXPECT_EQ(path.find(".part"), std::string::npos) << path;
        }
      }
    }
  }
}

TEST_F(LocalArchiveCopyTest, ASourceThatChangedSinceItWasHashedIsNotKept) {
  // No SHA-1, no file name: nothing is made at all.
  auto refused = copy_local_archive(source_, instance_, "../../escape");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), utils::IoErrorKind::InvalidInput);
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update"));

  const std::string earlier = test::sha1_hex("the bytes it held when it was hashed");
  auto copied = copy_local_archive(source_, instance_, earlier);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().kind(), utils::IoErrorKind::InvalidData);
  EXPECT_TRUE(test::snapshot_tree(remote()).empty());
}

TEST_F(LocalArchiveCopyTest, TheStagingFormNamesTheFailingPathAndTheCreationFormGivesThePlainError) {
  // A file where the remote folder must be made.
  testing::write(instance_ / ".olvex-update" / "remote", "not a folder");
  auto staged = copy_local_archive(source_, instance_, sha1_);
  ASSERT_FALSE(staged);
  ASSERT_NE(staged.error().file_fault(), nullptr) << staged.error().to_string();
  EXPECT_EQ(staged.error().file_fault()->path, remote());
  EXPECT_EQ(staged.error().file_fault()->root, instance_);

  auto created = hash_and_copy_local_archive(source_, instance_);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().file_fault(), nullptr) << created.error().to_string();

  fs::remove(instance_ / ".olvex-update" / "remote");
  auto made = hash_and_copy_local_archive(source_, instance_);
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(*made, sha1_);
  EXPECT_EQ(archive_copy_bytes(target()), bytes_);

  auto missing = hash_and_copy_local_archive(tmp_.path() / "gone.zip", instance_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), utils::IoErrorKind::NotFound);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
