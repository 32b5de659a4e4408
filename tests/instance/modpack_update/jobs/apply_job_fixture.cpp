/*
 * Builds a scene in the constructor and then lets a test drive the two halves of an update:
 * prepared_hash() plans against the served release and gives the plan's hash, and apply() hands a
 * hash to the job and flattens the outcome into one string. Both work on the same app handle,
 * instance folder and fakes, so a file edited or a release served between the two calls changes
 * what the job sees. The constructor's order matters: the origin is on disk before the instance
 * scan, and the files and baseline follow it.
 */
#include "instance/modpack_update/jobs/apply_job_fixture.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/jobs/apply_job.hpp"
#include "instance/modpack_update/link/update_source.hpp"
#include "instance/modpack_update/plan/update_planning.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "launcher_config/setup.hpp"
#include "support/fixture_game_dir.hpp"
#include "tasks/modpack_groups.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

namespace fs = std::filesystem;
using apply::testing::LogLines;
using modpack_update::testing::key_of;
using modpack_update::testing::write;
using test::http::json_reply;

// Has to agree with the origin written below: project kelm, game version 1.20.1, and the loader in
// lower case although the origin spells it Fabric.
constexpr const char* kLinePath = "/api/modpacks/projects/kelm/lines/1.20.1/fabric";

// The fixture instance's null origin becomes line "kelm" at version "41".
void follow_campus_line(const fs::path& instance) {
  // ASSERT_TRUE returns from the enclosing function, so it needs a void helper and cannot stand in
  // the constructor itself. A failure ends only this helper; the constructor goes on.
  ASSERT_TRUE(modpack_update::testing::replace_null_origin(
      instance, R"({"platform": "campus", "projectId": "kelm", "versionId": "41", "gameVersion": "1.20.1", "loaderType": "Fabric"})"));
}

// Size and hash come from the bytes themselves, so "keep-jar" gives size 8 and a URL ending in its
// SHA-1, the same key the storage route uses. The path is spliced in unescaped and must hold no
// quotes or backslashes.
std::string remote_file_json(const std::string& path, const std::string& bytes) {
  const FileKey key = key_of(bytes);
  return R"({"path":")" + path + R"(","size":)" + std::to_string(key.size) + R"(,"sha1":")" + key.sha1 +
         R"(","source":{"kind":"remote","url":"https://objects.kelm.test/files/)" + key.sha1 + R"("}})";
}

}  // namespace

ApplyJobTest::ApplyJobTest() {
  // The log is reached through a shared accessor, so lines of an earlier test would otherwise be
  // counted in this one.
  LogLines::get().clear();
  handle().manage(launcher_config::LauncherConfigSite{home_.path() / "olvex.conf.json", {}});
  handle().managed().emplace<ManagedInstanceMap>();
  start_task_monitor(home_.path() / "tasks");
  const fs::path games = test::make_fixture_game_dir(home_.path() / "fixture");
  instance_ = test::fixture_version_path(games, test::kFixtureFabric);
  follow_campus_line(instance_);
  {
    // The block ends the config lock before the scan below runs.
    auto config = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    EXPECT_TRUE(config);
    (*config)->local_game_directories.push_back({"Fixture", games});
  }
  run(helpers::refresh_instances(handle(), false));

  write(instance_ / "mods/keep.jar", kKeep);
  write(instance_ / "mods/old.jar", kOld);
  write(instance_ / "config/a.txt", kConfigBefore);
  // Same project and version as the instance's origin. The job treats a baseline of another
  // version as missing, which a refusal case brings about by setting "40" here.
  baseline_.origin = BaselineOrigin{OriginPlatform::Campus, "kelm", "41"};
  baseline_.loader = BaselineLoader{ModLoaderType::Fabric, "0.15.11"};
  baseline_.files = {managed("config/a.txt", kConfigBefore), managed("mods/keep.jar", kKeep),
                     managed("mods/old.jar", kOld)};
  save_baseline();
  serve_release();
  // Only the release's files are served. The old jar and the old config have no route, so an
  // update that asked for them would not find them.
  for (const std::string* bytes : {&kKeep, &kConfigAfter, &kAdded}) {
    storage.route("/files/" + key_of(*bytes).sha1, test::http::static_file(*bytes));
  }
  RunningGameCheck check;
  // The flag is read at each visit, not when the check is registered, so a test can start or stop
  // the game after construction.
  check.with_launching_states = [this](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    std::vector<LaunchingEntry> entries;
    if (game_running_) entries.push_back({id(), 0, 0});
    visit(entries);
    return utils::ok;
  };
  check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
  handle().manage(std::move(check));
}

BaselineFile ApplyJobTest::managed(const std::string& path, const std::string& bytes) {
  const FileKey key = key_of(bytes);
  return BaselineFile{path, key.sha1, key.size, false, BaselineFileState::Managed};
}

// Writes the in-memory baseline as it stands: a test changes baseline_ first and then calls this.
void ApplyJobTest::save_baseline() { ASSERT_TRUE(save_modpack_baseline(baseline_, instance_)); }

// The id is spliced in as a bare JSON number, so "42" is sent as 42 and comes back from planning
// as the string "42". The extra text lands right after the files array and must begin with its own
// comma.
void ApplyJobTest::serve_release(const std::string& extra_manifest, const std::string& id) {
  const std::string files = "[" + remote_file_json("config/a.txt", kConfigAfter) + "," +
                            remote_file_json("mods/keep.jar", kKeep) + "," + remote_file_json("mods/new.jar", kAdded) +
                            "]";
  community.route(kLinePath, json_reply(R"({"id":)" + id + R"(,"version_number":"1.5.0","game_version":"1.20.1",)" +
                                        R"("loader_type":"fabric","loader_version":"0.15.11","manifest":)" +
                                        R"({"format":"olvex.modpack/3","files":)" + files + extra_manifest + "}}"));
}

std::string ApplyJobTest::id() const { return std::string(test::kFixtureFabric.id); }

// Failures are recorded with EXPECT and answered with an empty string, because ASSERT cannot
// return from a function that has a result. Callers must check for the empty hash.
std::string ApplyJobTest::prepared_hash() {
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
  // The empty braces match the empty ones in apply()'s request; differing inputs could give
  // differing hashes.
  RemotePlanRequest request{**linked, *baseline, **source, {}, "modpack update plan refused"};
  auto plan = run(plan_remote_update(handle(), std::move(request), progress));
  EXPECT_TRUE(plan) << (plan ? "" : plan.error());
  if (!plan) return "";
  EXPECT_EQ(plan->answer.to_version_id, "42");
  EXPECT_EQ(plan->answer.from_version_id, "41");
  EXPECT_FALSE(plan->answer.fast_forward);
  return plan->answer.plan_hash;
}

std::string ApplyJobTest::apply(const std::string& plan_hash, const std::string& instance_id) {
  auto& monitor = handle().state<tasks::TaskMonitor>();
  // The task handles name the fixture instance even when the request names another one, so a
  // refusal comes from the request's id.
  tasks::ModpackTaskHandles handles = tasks::create_modpack_task_handles(monitor, id(), "Fabric", true);
  ApplyRequest request{instance_id.empty() ? id() : instance_id, plan_hash, {}, {}};
  auto outcome = run(modpack_update_apply_check(handle(), std::move(request), std::move(handles)));
  if (!outcome) return outcome.error();
  return outcome->version_id + " pending=" + (outcome->loader_install_pending ? "true" : "false");
}

std::string ApplyJobTest::read(const std::string& relative) const {
  // Binary mode keeps line endings as written, and the marker tells a missing file from an empty
  // one.
  std::ifstream in(instance_ / relative, std::ios::binary);
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace olvex::instance::modpack_update::testing
