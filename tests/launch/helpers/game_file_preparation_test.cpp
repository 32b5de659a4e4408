// Making the legacy asset copies: what is copied where, and that a run stopped at any file
// operation never leaves a half-written file under its real name.

#include "launch/helpers/file_validator/game_file_preparation.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;

// Builds a small asset store and an index in a temporary folder, runs copy_legacy_assets on it and
// compares the resulting trees as maps from relative path to content. The index id alone decides
// which target folders are filled. The last test first counts the file operations of a full run,
// then repeats the run once per operation, stopping at that one, and finally lets a normal run
// finish over whatever was left.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A root that was never created counts as empty; the directory iterator would throw on it.
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Keys use forward slashes on every platform, so they can be compared with the names in the
    // index.
    out[fs::relative(entry.path(), root).generic_string()] = *utils::read_file(entry.path());
  }
  return out;
}

// ---- legacy asset copies ------------------------------------------------------------------

constexpr const char* kHashA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* kHashB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
// No object is stored under this hash, so the index entry that uses it has no source to copy.
constexpr const char* kHashMissing = "cccccccccccccccccccccccccccccccccccccccc";

class LegacyAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets_ = dir_.path() / "assets";
    game_ = dir_.path() / "game";
    for (const char* hash : {kHashA, kHashB}) {
      // Objects lie in a folder named after the first two characters of their hash, for example
      // objects/aa for kHashA.
      fs::create_directories(assets_ / "objects" / std::string(hash, 2));
      // The content ends in the hash's first letter, giving "object a" and "object b", which are 8
      // bytes each as the index records.
      ASSERT_TRUE(utils::write_file_atomically(assets_ / "objects" / std::string(hash, 2) / hash, std::string("object ") + hash[0]));
    }
  }

  // Two entries are good, one names a missing object and one has a name that climbs out of its
  // target folder. The last two must be left out without failing the copy.
  void write_index(const std::string& id) {
    fs::create_directories(assets_ / "indexes");
    const std::string text = std::string(R"({"objects":{"sounds/a.ogg":{"hash":")") + kHashA +
                             R"(","size":8},"lang/b.lang":{"hash":")" + kHashB +
                             R"(","size":8},"gone.png":{"hash":")" + kHashMissing +
                             R"(","size":1},"../../escape.txt":{"hash":")" + kHashA + R"(","size":8}}})";
    ASSERT_TRUE(utils::write_file_atomically(assets_ / "indexes" / (id + ".json"), text));
  }

  // One job when counting file operations: with several, which job creates a shared folder
  // first varies, and so does the count.
  utils::Result<void, std::string> copy(const std::string& id, utils::FileOps* ops = nullptr) {
    const std::size_t jobs = ops == nullptr ? 2 : 1;
    auto rt = runtime::Runtime::create({.workers = 2});
    EXPECT_TRUE(rt);
    // block_on wraps the copy's own result in a second one, so a failed join and a failed copy are
    // told apart before the inner result is handed on.
    auto done = (*rt)->block_on(copy_legacy_assets(
        LegacyCopy{.assets_dir = assets_, .game_dir = game_, .asset_index_id = id, .parallelism = jobs, .ops = ops}));
    EXPECT_TRUE(done);
    if (!done) return utils::fail(std::string("join failed"));
    return std::move(done).value();
  }

  test::TempDir dir_;
  fs::path assets_;
  fs::path game_;
};

TEST_F(LegacyAssetsTest, TargetsByIndexId) {
  struct Case {
    const char* id;
    bool legacy;
    bool resources;
  };
  // The id is matched with its case: "Legacy" is not "legacy" and copies nothing, yet the call
  // still succeeds.
  const Case cases[] = {{"pre-1.6", true, true}, {"legacy", true, false}, {"Legacy", false, false}, {"1.12", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Existing copies are never replaced, so files from the previous case would hide what this one
    // does.
    fs::remove_all(assets_ / "virtual");
    fs::remove_all(game_);
    write_index(c.id);
    ASSERT_TRUE(copy(c.id));
    using Files = std::map<std::string, std::string>;
    const Files expected{{"lang/b.lang", "object b"}, {"sounds/a.ogg", "object a"}};
    EXPECT_EQ(files_under(assets_ / "virtual" / "legacy"), (c.legacy ? expected : Files{}));
    EXPECT_EQ(files_under(game_ / "resources"), (c.resources ? expected : Files{}));
    // The escaping name would land in two different places: two levels above game/resources is the
    // temporary folder itself, and two levels above assets/virtual/legacy is assets.
    EXPECT_FALSE(fs::exists(dir_.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(assets_ / "escape.txt"));
  }
}

TEST_F(LegacyAssetsTest, ExistingCopiesStayAndAMissingIndexFails) {
  write_index("legacy");
  fs::create_directories(assets_ / "virtual" / "legacy" / "sounds");
  ASSERT_TRUE(utils::write_file_atomically(assets_ / "virtual" / "legacy" / "sounds" / "a.ogg", "mine"));
  ASSERT_TRUE(copy("legacy"));
  EXPECT_EQ(*utils::read_file(assets_ / "virtual" / "legacy" / "sounds" / "a.ogg"), "mine");
  EXPECT_EQ(*utils::read_file(assets_ / "virtual" / "legacy" / "lang" / "b.lang"), "object b");
  // Only the index for "legacy" was written, so this id has no file to read.
  EXPECT_FALSE(copy("pre-1.6"));
}

TEST_F(LegacyAssetsTest, StoppedAtAnyStepNeverLeavesAHalfCopy) {
  write_index("pre-1.6");
  // Step 0 matches no operation, so this run completes and only counts.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  ASSERT_TRUE(copy("pre-1.6", &counting));
  const std::size_t steps = counting.steps();
  for (std::size_t step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    fs::remove_all(assets_ / "virtual");
    fs::remove_all(game_);
    utils::StepFaultFileOps ops(step, utils::StepFaultFileOps::Mode::Stop);
    EXPECT_FALSE(copy("pre-1.6", &ops));
    for (const fs::path& root : {assets_ / "virtual" / "legacy", game_ / "resources"}) {
      for (const auto& [name, content] : files_under(root)) {
        // Names that begin with a dot are leftovers of an unfinished write, not real names, and
        // may hold partial content.
        if (fs::path(name).filename().string().starts_with(".")) continue;
        EXPECT_TRUE(content == "object a" || content == "object b") << name << ": " << content;
      }
    }
    // The leftovers are deliberately not removed first: a later run must get past them and
    // complete both files.
    ASSERT_TRUE(copy("pre-1.6"));
    EXPECT_EQ(*utils::read_file(game_ / "resources" / "sounds" / "a.ogg"), "object a");
    EXPECT_EQ(*utils::read_file(game_ / "resources" / "lang" / "b.lang"), "object b");
  }
}

}  // namespace
}  // namespace olvex::launch
