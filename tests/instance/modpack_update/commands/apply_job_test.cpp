// The apply job of a channel update on the fixture's Fabric instance, following line "kelm" of
// the community channel (HTTPS fake) whose files come from the object storage fake: the
// refusals before anything is written, a confirmed plan hash committed (files, records, the
// staged archive record gone, the memory suggestion brought up to date, the instance record
// naming the new version), a hash that no longer matches refused with the plan cache gone, and
// the plan the prepare would answer being the one the job recomputes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/channel_download_fakes.hpp"
#include "instance/modpack_update/commands/apply_job.hpp"
#include "instance/modpack_update/commands/update_planning.hpp"
#include "instance/modpack_update/commands/update_source.hpp"
#include "instance/modpack_update/instance_lookup.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/update_lock.hpp"
#include "launcher_config/setup.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/temp_dir.hpp"
#include "tasks/modpack_groups.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using test::http::json_reply;
using testing::key_of;
using testing::write;

constexpr const char* kLinePath = "/api/modpacks/projects/kelm/lines/1.20.1/fabric";
const std::string kKeep = "keep-jar";
const std::string kOld = "old-jar";
const std::string kConfigBefore = "a=1\n";
const std::string kConfigAfter = "a=2\n";
const std::string kAdded = "new-jar";

// The fixture instance's null origin becomes line "kelm" at version "41".
void follow_campus_line(const fs::path& instance) {
  const fs::path record = instance / "olvexcfg.json";
  std::ifstream in(record, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  in.close();
  const std::string none = "\"origin\": null";
  const auto at = text.find(none);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, none.size(),
               R"("origin": {"platform": "campus", "projectId": "kelm", "versionId": "41", "gameVersion": "1.20.1", "loaderType": "Fabric"})");
  write(record, text);
}

std::string remote_file_json(const std::string& path, const std::string& bytes) {
  const FileKey key = key_of(bytes);
  return R"({"path":")" + path + R"(","size":)" + std::to_string(key.size) + R"(,"sha1":")" + key.sha1 +
         R"(","source":{"kind":"remote","url":"https://objects.kelm.test/files/)" + key.sha1 + R"("}})";
}

class ApplyJobTest : public testing::ChannelDownloadFakesTest {
  // Public: the refusal cases set the scene up through the fixture.
 public:
  ApplyJobTest() {
    LogLines::get().clear();
    handle().manage(launcher_config::LauncherConfigSite{home_.path() / "olvex.conf.json", {}});
    handle().managed().emplace<ManagedInstanceMap>();
    start_task_monitor(home_.path() / "tasks");
    const fs::path games = test::make_fixture_game_dir(home_.path() / "fixture");
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    follow_campus_line(instance_);
    {
      auto config = handle().state<launcher_config::ManagedLauncherConfig>().lock();
      EXPECT_TRUE(config);
      (*config)->local_game_directories.push_back({"Fixture", games});
    }
    run(helpers::refresh_instances(handle(), false));

    write(instance_ / "mods/keep.jar", kKeep);
    write(instance_ / "mods/old.jar", kOld);
    write(instance_ / "config/a.txt", kConfigBefore);
    baseline_.origin = BaselineOrigin{OriginPlatform::Campus, "kelm", "41"};
    baseline_.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
    baseline_.files = {managed("config/a.txt", kConfigBefore), managed("mods/keep.jar", kKeep),
                       managed("mods/old.jar", kOld)};
    save_baseline();
    serve_release();
    for (const std::string* bytes : {&kKeep, &kConfigAfter, &kAdded}) {
      storage.route("/files/" + key_of(*bytes).sha1, test::http::static_file(*bytes));
    }
    RunningGameCheck check;
    check.with_launching_states = [this](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
      std::vector<LaunchingEntry> entries;
      if (game_running_) entries.push_back({id(), 0, 0});
      visit(entries);
      return utils::ok;
    };
    check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
    handle().manage(std::move(check));
  }

  static BaselineFile managed(const std::string& path, const std::string& bytes) {
    const FileKey key = key_of(bytes);
    return BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed};
  }
  void save_baseline() { ASSERT_TRUE(save_modpack_baseline(baseline_, instance_)); }

  // Version 42 of the line: keep.jar as it was, a.txt changed, new.jar added, old.jar gone.
  void serve_release(const std::string& extra_manifest = "", const std::string& id = "42") {
    const std::string files = "[" + remote_file_json("config/a.txt", kConfigAfter) + "," +
                              remote_file_json("mods/keep.jar", kKeep) + "," + remote_file_json("mods/new.jar", kAdded) +
                              "]";
    community.route(kLinePath, json_reply(R"({"id":)" + id + R"(,"version_number":"1.5.0","game_version":"1.20.1",)" +
                                          R"("loader_type":"fabric","loader_version":"0.15.11","manifest":)" +
                                          R"({"format":"olvex.modpack/3","files":)" + files + extra_manifest + "}}"));
  }

  std::string id() const { return std::string(test::kFixtureFabric.id); }

  // The plan hash the prepare would have answered, through the same planning road.
  std::string prepared_hash() {
    auto linked = run(linked_instance(handle(), id(), true));
    EXPECT_TRUE(linked && *linked);
    if (!linked || !*linked) return "";
    auto baseline = run(require_modpack_baseline(**linked));
    EXPECT_TRUE(baseline);
    auto source = run(resolve_update_source(handle(), **linked));
    EXPECT_TRUE(source && *source);
    if (!baseline || !source || !*source) return "";
    const ModpackJobContext progress{handle(), id(), std::chrono::steady_clock::now(), nullptr, std::nullopt,
                                     std::nullopt};
    RemotePlanRequest request{**linked, *baseline, **source, {}, "modpack update plan refused"};
    auto plan = run(plan_remote_update(handle(), std::move(request), progress));
    EXPECT_TRUE(plan) << (plan ? "" : plan.error());
    if (!plan) return "";
    EXPECT_EQ(plan->answer.to_version_id, "42");
    EXPECT_EQ(plan->answer.from_version_id, "41");
    EXPECT_FALSE(plan->answer.fast_forward);
    return plan->answer.plan_hash;
  }

  // The outcome as "<versionId> pending=<flag>", or the error.
  std::string apply(const std::string& plan_hash, const std::string& instance_id = "") {
    auto& monitor = handle().state<tasks::TaskMonitor>();
    tasks::ModpackTaskHandles handles = tasks::create_modpack_task_handles(monitor, id(), "Fabric", true);
    ApplyRequest request{instance_id.empty() ? id() : instance_id, plan_hash, {}, {}};
    auto outcome = run(modpack_update_apply_check(handle(), std::move(request), std::move(handles)));
    if (!outcome) return outcome.error();
    return outcome->version_id + " pending=" + (outcome->loader_install_pending ? "true" : "false");
  }

  std::string read(const std::string& relative) const {
    std::ifstream in(instance_ / relative, std::ios::binary);
    if (!in) return "<absent>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir home_{"olvex-apply-job"};
  std::atomic<bool> game_running_{false};
  fs::path instance_;
  ModpackBaseline baseline_;
};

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
}  // namespace olvex::instance::modpack_update::commands
