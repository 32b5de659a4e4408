// The changing ignore commands on a linked instance: the operation lock they hold, the plan
// cache that goes only with a written change, and an added file recorded as the change list
// spells it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/ignore_commands.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using testing::write;

// The local file reads a, B, c, so only the middle line differs. Regions count from zero and leave
// out their end: Region{1, 2} is exactly that line.
const std::string kBase = "a\nb\nc\n";

// Calls the commands with a hand-built linked instance, so neither an application nor an instance
// map is needed.
class IgnoreCommandsTest : public ::testing::Test {
 protected:
  IgnoreCommandsTest() {
    runtime::Runtime::Options options;
    options.workers = 1;
    rt_ = runtime::Runtime::create(options).value();

    // The origin is stored twice, in the view and in its instance record, and the directory
    // likewise; each pair has to agree.
    view_.origin = InstanceOrigin{OriginPlatform::Modrinth, "pack", "v1", "1.20.1", ModLoaderType::Fabric, true, {}};
    view_.directory = tmp_.path() / "Pack";
    view_.instance.name = "Pack";
    view_.instance.origin = view_.origin;
    view_.instance.version_path = view_.directory;
    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Modrinth, "pack", "v1"};
    // The baseline holds the digest of kBase while the file on disk is edited, which makes it a
    // local change. mods/pack.jar matches its entry, and mods/Own.jar has none, so it counts as
    // added.
    baseline.files.push_back({"config/pack.txt", test::sha1_hex(kBase), kBase.size(), false, BaselineFileState::Managed});
    baseline.files.push_back({"mods/pack.jar", test::sha1_hex("jar"), 3, false, BaselineFileState::Managed});
    EXPECT_TRUE(save_modpack_baseline(baseline, view_.directory));
    write(view_.directory / "config/pack.txt", "a\nB\nc\n");
    // The base copy is found by the digest of its content; the regions are lines of a comparison
    // with this text.
    write(base_copy_path(view_.directory, test::sha1_hex(kBase)), kBase);
    write(view_.directory / "mods/pack.jar", "jar");
    write(view_.directory / "mods/Own.jar", "mine");
  }

  fs::path plan_cache() const { return view_.directory / ".olvex-update" / "plan-cache.json"; }
  // A record that cannot be read also gives "absent", so equal results before and after mean that
  // its bytes were left alone.
  std::string record_bytes() const {
    auto bytes = utils::read_file(ignores_path(view_.directory));
    return bytes ? *bytes : std::string("absent");
  }
  // "ok" or the answer's text.
  std::string outcome(boost::asio::awaitable<IgnoreChangeAnswer> call) {
    // There are two layers: the outer result tells whether the call ran to its end, the inner one
    // is the command's own answer.
    auto joined = rt_->block_on(std::move(call));
    EXPECT_TRUE(joined);
    if (!joined) return "lost";
    return *joined ? std::string("ok") : joined->error().message;
  }
  std::string ignore_region(Region range) {
    return outcome(ignore_local_change_of(view_, "config/pack.txt", test::sha1_hex(kBase), range));
  }

  test::TempDir tmp_{"olvex-ignore-commands"};
  std::unique_ptr<runtime::Runtime> rt_;
  LinkedInstance view_;
};

// The first ignore gives the unignore below something it could really remove, so its refusal is
// due to the lock and not to an empty record.
TEST_F(IgnoreCommandsTest, ABusyInstanceIsRefusedWithNothingWritten) {
  ASSERT_EQ(ignore_region(Region{1, 2}), "ok");
  // Written after the successful ignore, because that one drops the plan cache.
  write(plan_cache(), "{}");
  const std::string before = record_bytes();
  {
    // Held to the end of this block; the commands after it find the instance free again.
    auto held = lock_instance_for_update(view_.directory);
    ASSERT_TRUE(held);
    EXPECT_EQ(outcome(ignore_local_change_of(view_, "config/pack.txt", test::sha1_hex(kBase), std::nullopt)),
              "MODPACK_UPDATE_BUSY");
    EXPECT_EQ(outcome(unignore_local_change_of(view_, "config/pack.txt", Region{1, 2})), "MODPACK_UPDATE_BUSY");
    EXPECT_EQ(outcome(ignore_added_file_of(view_, "mods/Own.jar")), "MODPACK_UPDATE_BUSY");
  }
  EXPECT_EQ(record_bytes(), before);
  EXPECT_TRUE(fs::exists(plan_cache()));
  // Each command lets the lock go whatever its answer.
  EXPECT_EQ(ignore_region(Region{0, 1}), "MODPACK_UPDATE_STALE");
  EXPECT_FALSE(is_instance_locked_for_update(view_.directory));
}

// The first half makes three calls that change nothing, the second two that do; the cache file's
// content is irrelevant, only its presence is checked.
TEST_F(IgnoreCommandsTest, OnlyAWrittenChangeDropsThePlanCache) {
  write(plan_cache(), "{}");
  EXPECT_EQ(ignore_region(Region{0, 2}), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(outcome(unignore_local_change_of(view_, "config/pack.txt", std::nullopt)), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(outcome(ignore_added_file_of(view_, "mods/none.jar")), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(record_bytes(), "absent");
  EXPECT_TRUE(fs::exists(plan_cache()));

  EXPECT_EQ(ignore_region(Region{1, 2}), "ok");
  EXPECT_FALSE(fs::exists(plan_cache()));
  write(plan_cache(), "{}");
  EXPECT_EQ(outcome(unignore_local_change_of(view_, "config/pack.txt", Region{1, 2})), "ok");
  EXPECT_FALSE(fs::exists(plan_cache()));
  // Taking back the last ignored change removes the record file instead of leaving an empty one.
  EXPECT_EQ(record_bytes(), "absent");
}

TEST_F(IgnoreCommandsTest, AFailedWriteAnswersItsFileErrorAndKeepsThePlanCache) {
  // A folder where the record belongs: the new record cannot take its place.
  fs::create_directories(ignores_path(view_.directory));
  write(plan_cache(), "{}");
  const std::string answer = ignore_region(Region{1, 2});
  EXPECT_NE(answer, "ok");
  // The answer must name the file that could not be written, not just report a failure.
  EXPECT_NE(answer.find("ignores.json"), std::string::npos) << answer;
  EXPECT_TRUE(fs::exists(plan_cache()));
  EXPECT_TRUE(fs::is_directory(ignores_path(view_.directory)));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(view_.directory / ".olvex-update")) {
    left.insert(entry.path().filename().string());
  }
  // The exact set proves that the failed write left no temporary file behind; "base" comes from
  // the copy stored by the fixture.
  EXPECT_EQ(left, (std::set<std::string>{"base", "ignores.json", "plan-cache.json"}));
  EXPECT_FALSE(is_instance_locked_for_update(view_.directory));
}

TEST_F(IgnoreCommandsTest, AnAddedFileIsRecordedAsTheChangeListSpellsIt) {
  // The name is matched without regard to case, but the record takes the spelling found on disk.
  EXPECT_EQ(outcome(ignore_added_file_of(view_, "MODS/OWN.JAR")), "ok");
  EXPECT_EQ(read_ignores(view_.directory).added, (std::set<std::string>{"mods/Own.jar"}));
  // A file of the pack, and one already given up, are no added changes any more.
  EXPECT_EQ(outcome(ignore_added_file_of(view_, "mods/pack.jar")), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(outcome(ignore_added_file_of(view_, "mods/own.jar")), "MODPACK_UPDATE_STALE");

  auto listed = rt_->block_on(list_ignores_of(view_)).value();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ((*listed)[0].path, "mods/Own.jar");
  EXPECT_TRUE((*listed)[0].added);
  // Once the file is gone the listing leaves it out, though the record keeps it.
  fs::remove(view_.directory / "mods/Own.jar");
  listed = rt_->block_on(list_ignores_of(view_)).value();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // The record is read directly here, since the listing alone could not tell a hidden entry from a
  // deleted one.
  EXPECT_EQ(read_ignores(view_.directory).added.size(), 1U);
}

// Both changes asked for here succeed in other tests with the baseline in place, so its absence
// alone decides the answer; the listing command must report it too.
TEST_F(IgnoreCommandsTest, AMissingBaselineIsAnsweredBeforeAnythingIsRead) {
  fs::remove(view_.directory / "olvex-modpack-baseline.json");
  EXPECT_EQ(ignore_region(Region{1, 2}), "MODPACK_UPDATE_BASELINE_MISSING");
  EXPECT_EQ(outcome(ignore_added_file_of(view_, "mods/Own.jar")), "MODPACK_UPDATE_BASELINE_MISSING");
  auto listed = rt_->block_on(list_ignores_of(view_)).value();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "MODPACK_UPDATE_BASELINE_MISSING");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
