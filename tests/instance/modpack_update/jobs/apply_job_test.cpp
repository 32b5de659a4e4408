// The apply job of a channel update on the fixture's Fabric instance, following line "kelm" of
// the community channel (HTTPS fake) whose files come from the object storage fake: the
// refusals before anything is written, a confirmed plan hash committed (files, records, the
// staged archive record gone, the memory suggestion brought up to date, the instance record
// naming the new version), a hash that no longer matches refused with the plan cache gone, and
// the plan the prepare would answer being the one the job recomputes.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/apply_job_fixture.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "support/fixture_game_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using modpack_update::testing::write;
using testing::ApplyJobTest;
using testing::kAdded;
using testing::kConfigAfter;
using testing::kConfigBefore;
using testing::kKeep;
using testing::kOld;

TEST_F(ApplyJobTest, RefusalsLeaveTheInstanceAsItWas) {
  struct Case {
    const char* what;
    std::function<void(ApplyJobTest&)> set_up;
    std::string expected;
    std::string instance_id = "";
    std::string log_line = "";
  };
  std::optional<UpdateLockGuard> held;
  const std::vector<Case> cases = {
      {"an unknown instance", [](ApplyJobTest&) {}, "INSTANCE_NOT_FOUND_BY_ID", "no-such-instance"},
      {"an instance that follows nothing", [](ApplyJobTest&) {}, "MODPACK_UPDATE_UNSUPPORTED",
       std::string(test::kFixtureVanilla.id)},
      {"its game runs", [](ApplyJobTest& t) { t.game_running_ = true; }, "MODPACK_UPDATE_RUNNING"},
      {"no baseline", [](ApplyJobTest& t) { fs::remove(t.instance_ / "olvex-modpack-baseline.json"); },
       "MODPACK_UPDATE_BASELINE_MISSING"},
      {"a baseline of another version",
       [](ApplyJobTest& t) {
         t.baseline_.origin.version_id = "40";
         t.save_baseline();
       },
       "MODPACK_UPDATE_BASELINE_MISSING"},
      {"another operation holds the update lock",
       [&held](ApplyJobTest& t) { held.emplace(lock_instance_for_update(t.instance_).value()); }, "MODPACK_UPDATE_BUSY"},
      {"nothing newer on the line", [](ApplyJobTest& t) { t.serve_release("", "41"); }, "MODPACK_UPDATE_STALE"},
      {"components that cannot be compared",
       [](ApplyJobTest& t) {
         // Another version: the remote cache keeps what the channel said of each version.
         t.serve_release(R"(,"components":{"mmcPack":{"components":[{"uid":"net.minecraft","version":"1.20.1"}]}})",
                         "43");
       },
       "MODPACK_UPDATE_REINSTALL_REQUIRED"},
      {"a managed file on disk under both names",
       [](ApplyJobTest& t) { write(t.instance_ / "mods/keep.jar.disabled", kKeep); }, "MODPACK_UPDATE_BOTH_VARIANTS",
       "", "modpack update apply refused: instance={id} both variants on disk: mods/keep.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set_up(*this);
    LogLines::get().clear();
    EXPECT_EQ(apply(std::string(40, '0'), c.instance_id), c.expected);
    held.reset();
    EXPECT_EQ(read("mods/old.jar"), kOld);
    EXPECT_EQ(read("config/a.txt"), kConfigBefore);
    EXPECT_EQ(read("mods/new.jar"), "<absent>");
    EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/journal.json"));
    if (!c.log_line.empty()) {
      std::string line = c.log_line;
      line.replace(line.find("{id}"), 4, id());
      EXPECT_EQ(LogLines::get().with(line).size(), 1u);
    }
    // Put back what the case changed.
    game_running_ = false;
    fs::remove(instance_ / "mods/keep.jar.disabled");
    baseline_.origin.version_id = "41";
    save_baseline();
    serve_release();
  }
}

TEST_F(ApplyJobTest, TheConfirmedPlanIsCommitted) {
  write(instance_ / ".olvex-update/local-target.json", R"({"sha1":"0000000000000000000000000000000000000000","label":""})");
  write(instance_ / ".olvex-update/memory-suggestion.json",
        R"({"suggestedMb":4096,"source":"manifest","packName":"Fabric","packVersion":"1.4.0","answeredMb":null})");
  const std::string hash = prepared_hash();
  ASSERT_EQ(hash.size(), 40u);
  EXPECT_EQ(apply(hash), "42 pending=false");

  EXPECT_EQ(read("mods/keep.jar"), kKeep);
  EXPECT_EQ(read("config/a.txt"), kConfigAfter);
  EXPECT_EQ(read("mods/new.jar"), kAdded);
  EXPECT_EQ(read("mods/old.jar"), "<absent>");
  auto baseline = read_modpack_baseline(instance_);
  ASSERT_TRUE(baseline);
  EXPECT_EQ(baseline->origin.version_id, "42");
  EXPECT_EQ(baseline->files.size(), 3u);
  EXPECT_NE(read(".olvex-update/release.json").find("\"versionId\": \"42\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(instance_ / ".olvex-update/last-backup/journal.json"));
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/journal.json"));
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/local-target.json"));
  // The release asks for no memory: the open suggestion of the old one goes.
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/memory-suggestion.json"));

  // The record names the new version, on disk and in the map.
  Instance record;
  ASSERT_TRUE(codec::decode_text(read("olvexcfg.json"), record));
  ASSERT_TRUE(record.origin);
  EXPECT_EQ(record.origin->version_id, "42");
  EXPECT_EQ(record.modpack_version, std::optional<std::string>("1.5.0"));
  auto found = run(instance_by_id(handle(), id()));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->modpack_version, std::optional<std::string>("1.5.0"));

  EXPECT_EQ(LogLines::get().with("modpack update apply: instance=" + id() + " plan_hash=" + hash + " choices=[]").size(),
            1u);
  EXPECT_EQ(LogLines::get().with("modpack update apply resolutions: instance=" + id()).size(), 1u);
  // The hash matched: no preview was made again.
  EXPECT_TRUE(LogLines::get().with("preview").empty());
  // The job is done with the instance: another operation may take it.
  EXPECT_TRUE(lock_instance_for_update(instance_));
}

TEST_F(ApplyJobTest, AHashThatNoLongerMatchesIsStale) {
  const std::string hash = prepared_hash();
  ASSERT_FALSE(hash.empty());
  write(instance_ / ".olvex-update/plan-cache.json", "{}");
  // The player edits a file the plan replaces after the plan was shown.
  write(instance_ / "config/a.txt", "a=7\n");
  LogLines::get().clear();
  EXPECT_EQ(apply(hash), "MODPACK_UPDATE_STALE");
  EXPECT_FALSE(fs::exists(instance_ / ".olvex-update/plan-cache.json"));
  EXPECT_EQ(read("config/a.txt"), "a=7\n");
  EXPECT_EQ(read("mods/new.jar"), "<absent>");
  EXPECT_EQ(LogLines::get().with("modpack update apply stale: instance=" + id() + " confirmed plan_hash=" + hash).size(),
            1u);
  // A channel version has no archive to hold a preview against.
  EXPECT_TRUE(LogLines::get().with("preview").empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
