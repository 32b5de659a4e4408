// The local finish of a published version against the HTTPS channel fake, on a small Fabric
// instance holding a text file, a mod, and a config/old with its ".disabled" twin that the
// version's delete rule removes: every adoption value with what it leaves on disk, in the
// instance's file and in the instance map.

#include "instance/modpack_publish/finish/local_finish.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instance/models/instance_config.hpp"
#include "instance/modpack_publish/commands/publish_instance_fixture.hpp"
#include "instance/modpack_publish/finish/published_files.hpp"
#include "instance/modpack_update/commands/apply_command.hpp"
#include "instance/modpack_update/jobs/start_signal.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "launcher_config/launcher_config.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_test_support.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_publish::finish {
namespace {

namespace fs = std::filesystem;
namespace mu = modpack_update;
using test::http::json_reply;
using test::http::Reply;

// The digest of this text names its cached copy in the update folder's base directory, so changing
// the text moves that file along with every digest taken from it.
const std::string kToml = "answer = 42\n";
// The explicit length carries the string past its embedded NUL, where the plain const char*
// constructor would stop after seven bytes. Disk content, manifest size and digest all come from
// this one constant and so agree.
const std::string kJar = std::string("PK\3\4jar\0bytes", 12);

// A file that cannot be read comes back as an empty string, so a missing backup or cached copy
// shows up as a failed comparison with its expected text, not as a crash.
std::string read_text(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string();
}

// Size and sha1 are computed from the content, so an entry matches the disk exactly when the same
// constant was written there; "extra" gives size 5. The path is pasted in without JSON escaping
// and must hold no quote or backslash.
std::string manifest_file(const std::string& path, const std::string& content) {
  return R"({"path":")" + path + R"(","size":)" + std::to_string(content.size()) + R"(,"sha1":")" +
         test::sha1_hex(content) + R"(","source":{"kind":"pack"}})";
}

// Starts each test from an instance that differs from version 7 only by the two files its delete
// rule covers. Tests change one condition, run finish(), and compare the adoption text with the
// disk, the config file and the instance map.
class LocalFinishTest : public testing::PublishInstanceTest {
 protected:
  // The base constructor has already made the folder and the map entry, which set_origin() needs.
  // Calling it with no origin also writes olvexcfg.json, the file that config_file() later reads.
  LocalFinishTest() : PublishInstanceTest("olvex-local-finish") {
    mu::testing::write(dir_ / "config/a.toml", kToml);
    mu::testing::write(dir_ / "mods/m.jar", kJar);
    mu::testing::write(dir_ / "config/old", "old");
    mu::testing::write(dir_ / "config/old.disabled", "old, switched off");
    set_origin(std::nullopt);
    serve_version({manifest_file("config/a.toml", kToml), manifest_file("mods/m.jar", kJar)});
  }

  // The instance's origin, in its file and in the map alike.
  void set_origin(std::optional<InstanceOrigin> origin) {
    // Starting from the map's copy keeps the instance's other fields as they are, so only the
    // origin changes. The file is saved first: if that fails, the ASSERT leaves this helper before
    // the map is touched, and file and map do not drift apart.
    Instance instance = map_instance();
    instance.origin = std::move(origin);
    auto saved = run(save_instance_config(instance));
    ASSERT_TRUE(saved) << saved.error().to_string();
    auto map = handle().state<ManagedInstanceMap>().lock();
    (**map).insert_or_assign(instance.id, instance);
  }
  // Returns a copy made under the lock. The lock ends with the function, so a caller can keep the
  // result across a later finish() and will not see that run's changes in it.
  Instance map_instance() {
    auto map = handle().state<ManagedInstanceMap>().lock();
    return (**map).at("instance-1");
  }
  // Parses the file anew on each call and dereferences the result unchecked, so it must exist and
  // hold valid JSON. The case that writes "{unreadable" there therefore looks only at the map
  // afterwards.
  json::Value config_file() { return *json::parse(read_text(dir_ / "olvexcfg.json")); }

  // Version 7 as the channel answers it, with the delete rule on config/old.
  void serve_version(const std::vector<std::string>& files) {
    std::string list;
    // A comma goes in front of each entry but the first: two files give "A,B", and no files leave
    // the array empty and still valid JSON.
    for (const std::string& file : files) list += (list.empty() ? "" : ",") + file;
    community.route("/api/modpacks/versions/7",
                    json_reply(R"({"id":7,"version_number":"1.0.0","game_version":"1.20.1","loader_type":"fabric",)"
                               R"("loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[)" +
                               list + R"(],"rules":[{"path":"config/old","kind":"file","state":"delete"}]}})"));
  }

  static record::JobRecord job() {
    record::JobRecord job;
    job.id = "job-1";
    job.instance_id = "instance-1";
    // Differs on purpose from the slug in finish()'s default status answer, so the origin that
    // ends up stored tells which of the two was used.
    job.project_slug = "record-slug";
    job.version_id = 7;
    job.version_number = "1.0.0";
    return job;
  }
  // Runs the whole finish to its end before returning, so the checks that follow see its final
  // state. The published text is dereferenced after parsing and has to be valid JSON.
  PublishFinish finish(const std::string& published = R"({"status":"published","project_slug":"kelm-pack"})") {
    return run(finish_published_version(handle(), job(), *json::parse(published)));
  }

  static InstanceOrigin campus(std::string project, std::string game_version = "1.20.1", bool follow = true) {
    InstanceOrigin origin;
    origin.platform = OriginPlatform::Campus;
    origin.project_id = std::move(project);
    // One version behind the published 7, so an origin that reads "7" after a finish can only have
    // been written by it. The default game version and the loader equal those of version 7, which
    // leaves the project id to decide whether the link is to the same line.
    origin.version_id = "6";
    origin.game_version = std::move(game_version);
    origin.loader_type = ModLoaderType::Fabric;
    origin.follow = follow;
    return origin;
  }

  // Nothing of the adoption reached the instance.
  void expect_untouched(const std::optional<InstanceOrigin>& origin) {
    EXPECT_TRUE(fs::exists(dir_ / "config/old"));
    EXPECT_TRUE(fs::exists(dir_ / "config/old.disabled"));
    EXPECT_FALSE(fs::exists(dir_ / mu::kModpackBaselineFileName));
    EXPECT_FALSE(fs::exists(mu::update_folder(dir_) / mu::kReleaseRecordFileName));
    // The backup folder must not exist even empty, so a finish that prepared the deletion and then
    // backed out would fail here.
    EXPECT_FALSE(fs::exists(publish_deleted_dir(dir_)));
    // Compared with the origin the caller set up: a case that began with a link passes that same
    // link, and an unlinked one passes nullopt.
    EXPECT_EQ(map_instance().origin, origin);
    EXPECT_FALSE(map_instance().isolation_locked);
    EXPECT_FALSE(config_file().find("isolationLocked")->as_bool());
  }
};

TEST_F(LocalFinishTest, AnUnlinkedInstanceFollowsThePublishedVersionWithItsDeleteRulesApplied) {
  const PublishFinish done = finish();
  EXPECT_EQ(adoption_text(done.adoption), "followed");
  // The single rule names config/old, yet the count is 2 because its ".disabled" twin goes with it
  // and is counted as a file of its own.
  EXPECT_EQ(done.locally_deleted, 2u);

  InstanceOrigin expected;
  expected.platform = OriginPlatform::Campus;
  expected.project_id = "kelm-pack";  // the status answer's slug over the record's
  expected.version_id = "7";
  expected.game_version = "1.20.1";
  expected.loader_type = ModLoaderType::Fabric;
  expected.follow = true;
  // The new identity has to land in two places, the map the running launcher works from and the
  // file it is saved in, so both are checked field by field.
  const Instance instance = map_instance();
  EXPECT_EQ(instance.origin, expected);
  EXPECT_EQ(instance.modpack_version, "1.0.0");
  EXPECT_TRUE(instance.isolation_locked);
  const json::Value file = config_file();
  EXPECT_EQ(file.find("origin")->find("projectId")->as_string(), "kelm-pack");
  EXPECT_EQ(file.find("origin")->find("versionId")->as_string(), "7");
  EXPECT_EQ(file.find("modpackVersion")->as_string(), "1.0.0");
  EXPECT_TRUE(file.find("isolationLocked")->as_bool());

  EXPECT_FALSE(fs::exists(dir_ / "config/old"));
  EXPECT_FALSE(fs::exists(dir_ / "config/old.disabled"));
  // Deleted files are moved aside under their path relative to the instance, with their bytes
  // intact, so the player can still get them back.
  EXPECT_EQ(read_text(publish_deleted_dir(dir_) / "config/old"), "old");
  EXPECT_EQ(read_text(publish_deleted_dir(dir_) / "config/old.disabled"), "old, switched off");

  auto baseline = mu::read_modpack_baseline(dir_);
  ASSERT_TRUE(baseline) << baseline.error().to_string();
  EXPECT_EQ(baseline->origin, (mu::BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "7"}));
  EXPECT_EQ(baseline->loader.type, ModLoaderType::Fabric);
  // An ASSERT, because the lines below index into the list. The two entries are the manifest's
  // files in its order; config/old appears only in a rule and is no baseline file.
  ASSERT_EQ(baseline->files.size(), 2u);
  EXPECT_EQ(baseline->files[0].path, "config/a.toml");
  EXPECT_EQ(baseline->files[0].sha1, test::sha1_hex(kToml));
  EXPECT_EQ(baseline->files[1].path, "mods/m.jar");

  auto release = json::parse(read_text(mu::update_folder(dir_) / mu::kReleaseRecordFileName));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->find("schema")->as_u64(), 1u);
  EXPECT_EQ(release->find("versionId")->as_string(), "7");
  EXPECT_EQ(release->find("label")->as_string(), "1.0.0");
  EXPECT_EQ(release->find("files")->as_array().size(), 2u);
  // The record keeps the delete rule although it has already been applied here.
  EXPECT_EQ(release->find("rules")->as_array().at(0).find("path")->as_string(), "config/old");
  EXPECT_TRUE(release->find("rulesManifest")->as_bool());

  // Only the text file gets a copy in base, stored under its sha1 with no extension; the jar is in
  // the baseline by digest alone.
  EXPECT_EQ(read_text(mu::update_folder(dir_) / "base" / test::sha1_hex(kToml)), kToml);
  EXPECT_FALSE(fs::exists(mu::update_folder(dir_) / "base" / test::sha1_hex(kJar)));
}

// The link gives way only because the channel answers 404 with this exact detail; the next test
// shows that a 404 with another detail leaves the link standing.
TEST_F(LocalFinishTest, ALinkToAProjectTheChannelNoLongerHasIsTakenOver) {
  // The old project's id goes into the check as one path segment.
  set_origin(campus("old pack/1", "1.20.1", false));
  // The space becomes %20 and the slash %2F. Left unencoded, the slash would split the id into two
  // path segments and the request would miss this route.
  community.route("/api/modpacks/projects/old%20pack%2F1", json_reply(R"({"detail":"整合包不存在"})", 404));
  const PublishFinish done = finish();
  EXPECT_EQ(adoption_text(done.adoption), "followed");
  ASSERT_EQ(community.request_count("/api/modpacks/projects/old%20pack%2F1"), 1u);
  const std::optional<InstanceOrigin> origin = map_instance().origin;
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->project_id, "kelm-pack");
  EXPECT_EQ(origin->version_id, "7");
  EXPECT_FALSE(origin->follow);  // the link's own choice stays
}

// Anything short of a clear answer that the linked project is gone counts as a link that still
// stands, including an unreachable service or a reply that cannot be read.
TEST_F(LocalFinishTest, AnotherLinkThatStillStandsKeepsTheInstanceAsItIs) {
  struct Case {
    const char* what;
    std::optional<InstanceOrigin> origin;
    std::function<void()> serve;
    // How many requests the channel should have received in total. Zero switches that check off,
    // while the check that version 7 was not fetched applies to each case.
    std::size_t project_requests = 1;
  };
  InstanceOrigin modrinth = campus("abc");
  modrinth.platform = OriginPlatform::Modrinth;
  // Builds a step that sets the route only when its case runs, so the two entries that share the
  // "other" path do not overwrite each other up front. Path and reply are captured by value
  // because the step runs after this call has returned.
  const auto answer = [this](const char* path, Reply reply) {
    return [this, path, reply] { community.route(path, reply); };
  };
  for (const Case& c : std::vector<Case>{
           {"another project that exists", campus("other"), answer("/api/modpacks/projects/other", json_reply(R"({"slug":"other"})"))},
           {"the same project on another game version", campus("kelm-pack", "1.19.2"),
            answer("/api/modpacks/projects/kelm-pack", json_reply(R"({"slug":"kelm-pack"})"))},
           {"a 404 with another detail", campus("other"),
            answer("/api/modpacks/projects/other", json_reply(R"({"detail":"Not Found"})", 404))},
           {"an unreadable 404", campus("other"), answer("/api/modpacks/projects/other", Reply{404, "", {}, "<html>"})},
           {"an empty project id", campus(""), [] {}, 0},
           {"another platform", modrinth, [] {}, 0},
           // Last: the service stays down for the rest of the test.
           {"a service that cannot be reached", campus("other"), [this] { community.stop(); }, 0},
       }) {
    SCOPED_TRACE(c.what);
    set_origin(c.origin);
    // Cleared for each case, so the counts below cover this finish alone and not the lookups of
    // earlier cases.
    community.clear_requests();
    c.serve();
    const PublishFinish done = finish();
    EXPECT_EQ(adoption_text(done.adoption), "keptOther");
    EXPECT_EQ(done.locally_deleted, 0u);
    if (c.project_requests > 0) {
      EXPECT_EQ(community.requests().size(), c.project_requests);
    }
    // The link is judged before the version is fetched, so a kept link costs no manifest request.
    EXPECT_EQ(community.request_count("/api/modpacks/versions/7"), 0u);
    expect_untouched(c.origin);
  }
}

TEST_F(LocalFinishTest, AnInstanceThatDoesNotRunIsolatedIsLeftAlone) {
  {
    // The block ends the lock before finish() runs; held any longer, it could block the finish
    // from reading the same configuration.
    auto config = handle().state<launcher_config::ManagedLauncherConfig>().lock();
    (**config).global_game_config.version_isolation = false;
  }
  const PublishFinish done = finish();
  EXPECT_EQ(adoption_text(done.adoption), "notIsolated");
  // Isolation is checked ahead of any network traffic, so the channel hears nothing at all.
  EXPECT_TRUE(community.requests().empty());
  expect_untouched(std::nullopt);
}

TEST_F(LocalFinishTest, AnInstanceThatDiffersByMoreThanRuleDeletionsIsLeftAlone) {
  // Version 7 now lists three files while the disk holds two of them. The missing mods/extra.jar
  // is a difference no delete rule explains, and it stops the finish before the rule on config/old
  // is applied.
  serve_version({manifest_file("config/a.toml", kToml), manifest_file("mods/m.jar", kJar),
                 manifest_file("mods/extra.jar", "extra")});
  const PublishFinish done = finish();
  EXPECT_EQ(adoption_text(done.adoption), "localChanged");
  EXPECT_EQ(done.locally_deleted, 0u);
  expect_untouched(std::nullopt);
}

TEST_F(LocalFinishTest, ALinkOnTheWayOfTheDeletionStopsTheFinishBeforeAnyRecord) {
  struct Case {
    const char* what;
    const char* link;  // moved aside into "elsewhere" in the instance and linked back
  };
  for (const Case& c : std::vector<Case>{
           {"the folder of the delete targets", "config"},
           {"the update work folder that holds their backup", ".olvex-update"},
       }) {
    SCOPED_TRACE(c.what);
    // Does nothing for config, which exists already, but makes .olvex-update, which no finish has
    // created yet; the rename needs something to move.
    fs::create_directories(dir_ / c.link);
    fs::rename(dir_ / c.link, dir_ / "elsewhere");
    // The link leads to the same files under the same names, so the link itself is the only thing
    // the finish can object to.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / c.link);
    ::testing::internal::CaptureStderr();
    const PublishFinish done = finish();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(adoption_text(done.adoption), "deleteFailed");
    EXPECT_EQ(done.locally_deleted, 0u);
    EXPECT_NE(log.find("Could not apply published delete rules locally: "), std::string::npos) << log;
    EXPECT_NE(log.find("the path passes a symbolic link"), std::string::npos) << log;
    // fs::exists follows the link, so these checks reach the real files in "elsewhere" and have to
    // come before the folder is moved back.
    EXPECT_TRUE(fs::exists(dir_ / "config/old"));
    EXPECT_TRUE(fs::exists(dir_ / "config/old.disabled"));
    EXPECT_FALSE(fs::exists(dir_ / mu::kModpackBaselineFileName));
    EXPECT_FALSE(map_instance().origin);
    // Removes the link and not the folder behind it, which frees the name for the rename that
    // restores the layout for the next case.
    fs::remove(dir_ / c.link);
    fs::rename(dir_ / "elsewhere", dir_ / c.link);
  }
}

// The cases follow the order of the steps: baseline, release record, instance identity. Each
// failure leaves the records before it written and those after it absent, which the two flags
// spell out.
TEST_F(LocalFinishTest, AFailedRecordStepLeavesTheLaterOnesUndone) {
  struct Case {
    const char* what;
    std::function<void()> break_step;
    const char* warning;
    bool baseline_written = false;
    bool release_written = false;
  };
  // A folder with something in it cannot be replaced by a file, so the save at that place has to
  // fail. The place is captured by value, since the step runs later in the loop.
  const auto in_the_way = [this](fs::path place) { return [place] { fs::create_directories(place / "in-the-way"); }; };
  for (const Case& c : std::vector<Case>{
           {"baseline", in_the_way(dir_ / mu::kModpackBaselineFileName), "Could not save published baseline: "},
           {"release record", in_the_way(mu::update_folder(dir_) / mu::kReleaseRecordFileName),
            "Could not save published release record: ", true},
           {"instance identity", [this] { mu::testing::write(dir_ / "olvexcfg.json", "{unreadable"); },
            "Could not save published instance identity: ", true, true},
       }) {
    SCOPED_TRACE(c.what);
    // remove_all, because the case before may have left a folder where the file belongs. Clearing
    // the update folder also drops the earlier backup, cached copies and release record.
    fs::remove_all(dir_ / mu::kModpackBaselineFileName);
    fs::remove_all(mu::update_folder(dir_));
    mu::testing::write(dir_ / "config/old", "old");
    mu::testing::write(dir_ / "config/old.disabled", "old, switched off");
    set_origin(std::nullopt);
    // Has to come after set_origin(), which saves olvexcfg.json and would otherwise overwrite the
    // unreadable text of the identity case.
    c.break_step();
    ::testing::internal::CaptureStderr();
    const PublishFinish done = finish();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(adoption_text(done.adoption), "recordFailed");
    // The deletion came before the failing step and stays done.
    EXPECT_EQ(done.locally_deleted, 2u);
    EXPECT_FALSE(fs::exists(dir_ / "config/old"));
    EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    EXPECT_EQ(mu::read_modpack_baseline(dir_).has_value(), c.baseline_written);
    // Asks for a regular file, since plain existence would also be true for the folder put in the
    // way.
    EXPECT_EQ(fs::is_regular_file(mu::update_folder(dir_) / mu::kReleaseRecordFileName), c.release_written);
    // Checked in the map because the identity case has both records on disk and still must not
    // show the instance as linked in memory when its file could not be saved.
    EXPECT_FALSE(map_instance().origin);
    EXPECT_FALSE(map_instance().isolation_locked);
  }
}

// With the stored baseline in use, mods/gone.jar is a pack file that version 7 dropped but the
// disk still has, a difference beyond the rules: "localChanged". Without it the jar is an unknown
// file of the player's and does not stand in the way.
TEST_F(LocalFinishTest, OnlyALinkToTheSameLineStartsFromTheStoredBaseline) {
  // The stored baseline says mods/gone.jar came with the pack; version 7 no longer ships it.
  mu::testing::write(dir_ / "mods/gone.jar", "gone");
  const auto store_baseline = [this] {
    std::vector<mu::BaselineFile> files;
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"config/a.toml", kToml}, {"mods/m.jar", kJar}, {"mods/gone.jar", "gone"}}) {
      files.push_back(mu::BaselineFile{path, test::sha1_hex(bytes), bytes.size()});
    }
    // Stored as version 6 of the project, the state a linked instance is in just before it adopts
    // 7.
    const mu::ModpackBaseline baseline = mu::refresh_baseline_files(
        mu::BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "6"}, {ModLoaderType::Fabric, ""}, files);
    ASSERT_TRUE(mu::save_modpack_baseline(baseline, dir_));
  };
  struct Case {
    const char* what;
    std::optional<InstanceOrigin> origin;
    std::function<void()> baseline;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {"same line, stored baseline", campus("kelm-pack"), store_baseline, "localChanged"},
           {"no link: a fresh baseline, the jar is the player's own", std::nullopt, store_baseline, "followed"},
           {"same line, unreadable baseline", campus("kelm-pack"),
            [this] { mu::testing::write(dir_ / mu::kModpackBaselineFileName, "{"); }, "followed"},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove_all(mu::update_folder(dir_));
    set_origin(c.origin);
    c.baseline();
    community.clear_requests();
    // The second case deletes config/old and its twin and nothing puts them back, so the third
    // runs with nothing left for the rule to delete. That is why only the adoption is compared and
    // not the deletion count.
    EXPECT_EQ(adoption_text(finish().adoption), c.expected);
    // Neither a missing link nor one to the same line raises the question whether the project
    // still exists, so no lookup is sent.
    EXPECT_EQ(community.request_count("/api/modpacks/projects/kelm-pack"), 0u);
    EXPECT_TRUE(fs::exists(dir_ / "mods/gone.jar"));
  }
}

TEST_F(LocalFinishTest, TextBaselinesThatCannotBeCachedStillEndFollowed) {
  // A regular file occupies the name of the folder for cached copies, so none can be stored.
  // Unlike the three records, these copies are optional: the failure is logged and the adoption
  // still counts as followed.
  mu::testing::write(mu::update_folder(dir_) / "base", "a file where the folder goes");
  ::testing::internal::CaptureStderr();
  const PublishFinish done = finish();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adoption_text(done.adoption), "followed");
  EXPECT_NE(log.find("Could not cache published text baselines: "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(mu::update_folder(dir_) / mu::kReleaseRecordFileName));
  EXPECT_TRUE(map_instance().isolation_locked);
}

TEST_F(LocalFinishTest, AVersionOrInstanceThatCannotBeFoundIsRecordFailed) {
  community.route("/api/modpacks/versions/7", json_reply(R"({"detail":"Not Found"})", 404));
  ::testing::internal::CaptureStderr();
  const PublishFinish gone = finish();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adoption_text(gone.adoption), "recordFailed");
  EXPECT_NE(log.find("Could not record the published version: MODPACK_UPDATE_PACK_UNAVAILABLE"), std::string::npos)
      << log;
  expect_untouched(std::nullopt);

  record::JobRecord other = job();
  // Goes to finish_published_version() directly because finish() uses the fixed job record. An
  // instance id absent from the map ends in the same result as a version the channel does not
  // have.
  other.instance_id = "no-such-instance";
  const PublishFinish missing = run(finish_published_version(handle(), other, json::Value()));
  EXPECT_EQ(adoption_text(missing.adoption), "recordFailed");
}

TEST_F(LocalFinishTest, AFinishDuringAnUpdateOfTheSameInstanceLeavesItAlone) {
  // An update needs a link; the same line keeps the finish from asking about the project.
  const std::optional<InstanceOrigin> linked = campus("kelm-pack");
  set_origin(linked);
  // The update started below runs as a task, so the monitor has to be in place before it.
  ASSERT_TRUE(tasks::manage_task_monitor(handle(), std::make_shared<tasks::test::IdleRunner>()));
  // The first half sends the signal and the second waits for it, which holds the update open until
  // the test has run a finish beside it.
  auto gate = mu::make_start_signal();
  // What the update saw of the finish's work when it ended: 1 for nothing.
  auto seen = std::make_shared<std::atomic<int>>(-1);
  // Captures copies and shared state, with no reference to the test's locals, because the work
  // runs on as a task after the call that started it has returned.
  mu::ApplyWork work = [dir = dir_, gate = gate.second, seen](shell::AppHandle, mu::ApplyRequest,
                                                              tasks::ModpackTaskHandles)
      -> boost::asio::awaitable<utils::Result<mu::UpdateOutcome, std::string>> {
    // Captures are const inside the lambda, so the wait runs on a local copy, which lives in the
    // coroutine's own frame across the suspension.
    mu::StartSignalReceiver waiting = gate;
    (void)co_await waiting.wait();
    // Stores 1 if config/old is there and no baseline was written, else 0. The initial -1 remains
    // if the work never got this far, so the final check tells that apart as well.
    seen->store(fs::exists(dir / "config/old") && !fs::exists(dir / mu::kModpackBaselineFileName) ? 1 : 0);
    co_return mu::UpdateOutcome{"6", false};
  };
  // Returns once the update has started, not when it has ended; the work is then still held at the
  // signal.
  auto started = run(mu::commands::apply_modpack_update(handle(), "instance-1", "hash", {}, std::nullopt, work));
  ASSERT_TRUE(started) << started.error().message;

  ::testing::internal::CaptureStderr();
  const PublishFinish during = finish();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adoption_text(during.adoption), "recordFailed");
  EXPECT_NE(log.find("Could not record the published version: MODPACK_UPDATE_BUSY"), std::string::npos) << log;
  // The finish is turned away before it asks the channel for the version, so a busy instance costs
  // no request.
  EXPECT_EQ(community.request_count("/api/modpacks/versions/7"), 0u);
  EXPECT_TRUE(fs::exists(dir_ / "config/old"));
  EXPECT_FALSE(fs::exists(dir_ / mu::kModpackBaselineFileName));
  EXPECT_EQ(map_instance().origin, linked);

  // The checks since the start are EXPECTs, so even a failed one gets here and the update is not
  // left waiting.
  gate.first.send();
  // The result is read only after the job has left the register, which happens after the work has
  // stored it; reading right after the signal would race with the update.
  ASSERT_TRUE(olvex::test::eventually([&] { return !mu::is_instance_job_registered(dir_); }));
  EXPECT_EQ(seen->load(), 1) << "the update's files were changed under it";
  // Once the update is over, the finish goes through and gives both guards back.
  EXPECT_EQ(adoption_text(finish().adoption), "followed");
  EXPECT_FALSE(fs::exists(dir_ / "config/old"));
  EXPECT_FALSE(mu::is_instance_job_registered(dir_));
  EXPECT_FALSE(mu::is_instance_locked_for_update(dir_));
}

TEST_F(LocalFinishTest, AFinishUnderARunningGameOrABusyInstanceChangesNothing) {
  // Shared because the check is moved into the handle, which outlives the test body; the flag lets
  // the second half end the game without installing another check.
  auto running = std::make_shared<std::atomic<bool>>(true);
  mu::RunningGameCheck check;
  check.with_launching_states = [running](const mu::RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
    std::vector<mu::LaunchingEntry> entries;
    if (*running) entries.push_back({"instance-1", 0, 0});
    visit(entries);
    return utils::ok;
  };
  // A fixed time, so the outcome of the check does not depend on the clock of the machine.
  check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
  handle().manage(std::move(check));

  ::testing::internal::CaptureStderr();
  const PublishFinish under_game = finish();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adoption_text(under_game.adoption), "recordFailed");
  EXPECT_NE(log.find("Could not record the published version: MODPACK_UPDATE_RUNNING"), std::string::npos) << log;
  expect_untouched(std::nullopt);
  // The refusal over a running game must not leave the update lock behind, or the next finish
  // would report a busy instance for the wrong reason.
  EXPECT_FALSE(mu::is_instance_locked_for_update(dir_));

  // A modpack command holding the operation lock (an ignore edit, an unlink) is not waited for.
  *running = false;
  // Taken after the game is reported gone, so the refusal below can only come from the lock. It is
  // held to the end of the test; a finish that waited for it on this thread would hang.
  auto lock = mu::lock_instance_for_update(dir_);
  ASSERT_TRUE(lock);
  ::testing::internal::CaptureStderr();
  const PublishFinish busy = finish();
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(adoption_text(busy.adoption), "recordFailed");
  EXPECT_NE(log.find("Could not record the published version: MODPACK_UPDATE_BUSY"), std::string::npos) << log;
  expect_untouched(std::nullopt);
  // Only the job register is checked here, since the update lock is still held by the test itself.
  EXPECT_FALSE(mu::is_instance_job_registered(dir_));
}

}  // namespace
}  // namespace olvex::instance::modpack_publish::finish
