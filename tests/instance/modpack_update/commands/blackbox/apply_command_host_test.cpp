// The apply command of the real launcher through one `olvex host` session, on the fixture's
// Fabric instance installed from a Modrinth archive on this computer with a newer archive
// staged: a prepared plan applied with its events in order, a confirmed plan that no longer
// holds, and an unfinished campus install that refuses the apply and keeps no job behind. The
// archives are real ZIP files read by the launcher's own readers; nothing reaches a network.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "instance/modpack_update/workspace/local_target.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;

// Drives a launcher process through a host session and judges the apply by its replies, its events
// and the files it leaves. The fixture's constructor lays down the state on disk before any
// process exists: the configuration, an instance at version 1.0, its origin record and its
// baseline. Each test then stages a 2.0 archive, starts a session and calls the commands by name.
// An accepted apply answers with a group name, and that name picks the matching finished event out
// of the stream, after which the files are compared.
std::string apply_host_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file list is empty, so a pack's content comes from its override entries alone and no
// download is needed. Game and loader versions are the same for every `version`, and the loader
// matches the baseline's 0.14.21, which is why a successful apply reports no pending loader
// install.
std::string apply_host_index(const std::string& version) {
  return R"({"formatVersion": 1, "game": "minecraft", "versionId": ")" + version +
         R"(", "name": "Friends Pack", "files": [], "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.14.21"}})";
}

class ApplyCommandHostTest : public ::testing::Test {
 protected:
  // Builds an instance that looks installed from the 1.0 archive. The checks here are EXPECT
  // because a fatal assertion cannot be used in a constructor.
  ApplyCommandHostTest() {
    game_dir_ = test::make_fixture_game_dir(tmp_.path() / "games");
    data_home_ = tmp_.path() / "data";
    test::write_launcher_config(data_home_, {{"Fixture", game_dir_}});
    instance_ = test::fixture_version_path(game_dir_, test::kFixtureFabric);
    // The archive's digest goes into both the instance record and the baseline below, so the two
    // agree on the origin.
    const std::string installed = test::sha1_hex(apply_host_bytes(pack("1.0", {{"overrides/config/pack.txt", "version 1.0"}})));
    made_from_archive(installed);
    // The bytes match the baseline entry's digest, so this file counts as unchanged since the
    // install. The next one is left out of the baseline and stands for a file the pack does not
    // own.
    testing::write(instance_ / "config/pack.txt", "version 1.0");
    testing::write(instance_ / "config/mine.txt", "the player's own");

    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Local, "", installed};
    baseline.loader = BaselineLoader{ModLoaderType::Fabric, "0.14.21"};
    // 11 is the byte length of "version 1.0"; text, digest and length have to change together.
    baseline.files.push_back({"config/pack.txt", test::sha1_hex("version 1.0"), 11, false, BaselineFileState::Managed});
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));
  }

  // Takes the entries by value, so putting the index in front leaves the caller's list alone. The
  // version also names the file: "2.0" is written to picked/2.0.mrpack, and a second pack of the
  // same version would use the same path.
  fs::path pack(const std::string& version, std::vector<test::ZipItem> overrides) {
    overrides.insert(overrides.begin(), test::ZipItem{"modrinth.index.json", apply_host_index(version)});
    return test::write_zip(tmp_.path() / "picked" / (version + ".mrpack"), overrides);
  }

  // Edits the record as text, so everything but the origin keeps its bytes. This relies on the
  // exact spelling `"origin": null` in the fixture's record. The assertion stops only this
  // function if the text is absent; the constructor carries on.
  void made_from_archive(const std::string& sha1) {
    const fs::path record = instance_ / "olvexcfg.json";
    std::string text = apply_host_bytes(record);
    constexpr std::string_view kNone = "\"origin\": null";
    const auto at = text.find(kNone);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, kNone.size(),
                 R"("origin": {"platform": "local", "projectId": "", "versionId": ")" + sha1 +
                     R"(", "gameVersion": "1.20.1", "loaderType": "Fabric", "follow": true})");
    testing::write(record, text);
  }

  // Stages the archive as the user's next version, as the staging command leaves it.
  std::string stage(const fs::path& archive, const std::string& label) {
    // The digest ties everything together: it names the stored copy, goes into the target record
    // and comes back as the version id in the outcome of a successful apply.
    const std::string sha1 = test::sha1_hex(apply_host_bytes(archive));
    // copy_file does not create folders, so this has to come first.
    fs::create_directories(workspace() / "remote");
    fs::copy_file(archive, workspace() / "remote" / (sha1 + ".zip"), fs::copy_options::overwrite_existing);
    EXPECT_TRUE(stage_local_target(instance_, LocalTarget{sha1, label}));
    return sha1;
  }

  test::HostDriver::Options options() const {
    test::HostDriver::Options options;
    // The start-up work loads the game directories and their instances.
    options.background_tasks = true;
    // The data home is where the constructor wrote the launcher configuration, so the process
    // finds the fixture's game folder there.
    options.env = {{"XDG_DATA_HOME", data_home_.string()}, {"OLVEX_CONNECT_TO", "::127.0.0.1:1"}};
    return options;
  }
  // A host session once its start-up work has listed the instance.
  std::unique_ptr<test::HostDriver> started_host() const {
    auto host = std::make_unique<test::HostDriver>(options());
    // Start-up work runs beside the session, so the list is polled until it names the instance; a
    // command sent earlier could meet a launcher that does not know it yet. Searching the compact
    // text avoids depending on the list's shape.
    EXPECT_TRUE(test::eventually([&] {
      const auto listed = host->call("retrieve_instance_list");
      return listed.ok && json::to_compact_string(listed.value).find(test::kFixtureFabric.id) != std::string::npos;
    })) << host->err_text();
    return host;
  }
  static json::Value id_args() {
    return json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}});
  }
  // The arguments of an apply with no decisions made: no per-file choices and no optional
  // selection. Tests overwrite single keys for other cases.
  static json::Value apply_args(const std::string& plan_hash) {
    json::Value args = id_args();
    args.as_object()["planHash"] = json::Value(plan_hash);
    args.as_object()["choices"] = json::Value::object();
    args.as_object()["optionalChoice"] = json::Value();
    return args;
  }
  // The finished event of the group; fails the test when none comes.
  static json::Value finished_of(test::HostDriver& host, const std::string& group) {
    // Finished events of other groups are passed over. The loop ends once the wait yields nothing,
    // and the failure is then reported with the host's error text.
    while (auto event = host.wait_event("modpack-update:finished")) {
      const json::Value* payload = event->find("payload");
      if (payload && payload->find("group") && payload->find("group")->as_string() == group) return *payload;
    }
    ADD_FAILURE() << "no finished event for " << group << host.err_text();
    return json::Value();
  }
  fs::path workspace() const { return instance_ / ".olvex-update"; }

  // Holds every path below. The host sessions are locals of the tests, so they are destroyed
  // before this folder is.
  test::TempDir tmp_;
  fs::path game_dir_;
  fs::path data_home_;
  fs::path instance_;
};

// What one event line says about the group: its name and the state or stage it tells.
std::string apply_host_event_summary(const json::Value& line, const std::string& group) {
  // Expects a line that has an "event" key; the caller filters out the rest. An empty result means
  // the line is of no interest, either another group's or another kind of event.
  const std::string name = line.find("event")->as_string();
  const json::Value& payload = *line.find("payload");
  if (name == "task:group-update") {
    if (payload.find("taskGroup")->as_string() != group) return "";
    return "group " + payload.find("event")->as_string();
  }
  if (name == "task:progress-update") {
    // The type is tested first because a task's group need not be a string.
    if (!payload.find("taskGroup")->is_string() || payload.find("taskGroup")->as_string() != group) return "";
    // A creation of task 3 reads "task 3 Created"; the id keeps the stage tasks apart so that each
    // can be followed to its end.
    return "task " + std::to_string(payload.find("id")->as_u64()) + " " +
           payload.find("event")->find("status")->as_string();
  }
  if (name == "modpack-update:progress") {
    const json::Value* named = payload.find("group");
    if (!named->is_string() || named->as_string() != group) return "";
    return "progress " + payload.find("stage")->as_string();
  }
  if (name == "modpack-update:finished") return "finished";
  return "";
}

TEST_F(ApplyCommandHostTest, APreparedPlanIsAppliedWithItsEventsInOrder) {
  // One override replaces a file the baseline tracks and the other is new, so the apply has to
  // both update and add.
  const std::string next = stage(pack("2.0", {{"overrides/config/pack.txt", "version 2.0"},
                                              {"overrides/config/added.txt", "new in 2.0"}}),
                                 "Spring 2.0");
  const auto session = started_host();
  test::HostDriver& host = *session;
  // Preparing comes first because the apply confirms a plan by its hash. It also leaves the cached
  // plan on disk, whose removal is checked further down.
  const auto plan = host.call("prepare_modpack_update", id_args());
  ASSERT_TRUE(plan.ok) << json::to_compact_string(plan.value) << host.err_text();
  const std::string plan_hash = plan.value.find("planHash")->as_string();
  ASSERT_TRUE(std::filesystem::exists(workspace() / "plan-cache.json"));

  const auto applied = host.call("apply_modpack_update", apply_args(plan_hash));
  ASSERT_TRUE(applied.ok) << json::to_compact_string(applied.value) << host.err_text();
  const std::string group = applied.value.find("group")->as_string();
  EXPECT_EQ(json::to_compact_string(applied.value), R"({"group":")" + group + R"("})");
  // Only the part up to "@" is fixed; the rest is left open.
  EXPECT_TRUE(group.starts_with("modpack-update?Fabric with friends [" + std::string(test::kFixtureFabric.id) + "]@"))
      << group;

  // The apply call answers while the job may still be running, so the files are looked at only
  // after this event.
  const json::Value done = finished_of(host, group);
  // Comparing the whole text also pins the key order and rules out extra fields.
  EXPECT_EQ(json::to_compact_string(done),
            R"({"instanceId":")" + std::string(test::kFixtureFabric.id) + R"(","instanceName":"Fabric with friends","group":")" +
                group + R"(","planHash":")" + plan_hash + R"(","outcome":{"versionId":")" + next +
                R"(","loaderInstallPending":false},"error":null})");
  EXPECT_EQ(apply_host_bytes(instance_ / "config/pack.txt"), "version 2.0");
  EXPECT_EQ(apply_host_bytes(instance_ / "config/added.txt"), "new in 2.0");
  EXPECT_EQ(apply_host_bytes(instance_ / "config/mine.txt"), "the player's own");
  // Success uses up both the cached plan and the staged target.
  EXPECT_FALSE(fs::exists(workspace() / "plan-cache.json"));
  EXPECT_FALSE(fs::exists(workspace() / "local-target.json"));

  // The stage tasks and the group are made before the answer, move while the job runs, and end
  // before the pages are told that the update finished.
  std::vector<std::string> seen;
  // The session's lines hold more than events, so those that do not parse or have no "event" key
  // are skipped.
  for (const std::string& text : host.lines()) {
    auto line = json::parse(text);
    if (!line || !line->find("event")) continue;
    const std::string summary = apply_host_event_summary(*line, group);
    if (!summary.empty()) seen.push_back(summary);
  }
  // Seven is the least a full run gives: four task creations, the group's start, its completion
  // and the finished event. The check also guards the indexing below.
  ASSERT_GE(seen.size(), 7u) << ::testing::PrintToString(seen);
  std::vector<std::string> created(seen.begin(), seen.begin() + 5);
  EXPECT_EQ(created.back(), "group Started");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(created[i].ends_with(" Created")) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen[seen.size() - 2], "group Completed");
  EXPECT_EQ(seen.back(), "finished");
  std::vector<std::string> stages;
  for (const std::string& summary : seen) {
    // Only neighbouring repeats are folded: preparing, preparing, applying becomes preparing,
    // applying. A stage that came back later would show up again.
    if (summary.starts_with("progress ") && (stages.empty() || stages.back() != summary)) stages.push_back(summary);
  }
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), "progress preparing");
  EXPECT_NE(std::find(stages.begin(), stages.end(), "progress applying"), stages.end()) << ::testing::PrintToString(stages);
  // Each of the four stage tasks ended completed.
  for (std::size_t i = 0; i < 4; ++i) {
    // Cuts the suffix to get the task's name, so "task 3 Created" gives "task 3" and the search is
    // for "task 3 Completed".
    const std::string task = created[i].substr(0, created[i].size() - std::string(" Created").size());
    EXPECT_NE(std::find(seen.begin(), seen.end(), task + " Completed"), seen.end()) << ::testing::PrintToString(seen);
  }

  // Closing the input ends the session; the exit code shows that the launcher shut down normally
  // after the work.
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(ApplyCommandHostTest, APlanThatNoLongerHoldsIsStaleAndChangesNothing) {
  stage(pack("2.0", {{"overrides/config/pack.txt", "version 2.0"}}), "Spring 2.0");
  const auto session = started_host();
  test::HostDriver& host = *session;
  // Planted by hand, since nothing is prepared in this test; its absence later shows that a stale
  // apply discards the cached plan.
  testing::write(workspace() / "plan-cache.json", "{}");
  const auto applied = host.call("apply_modpack_update", apply_args("not-the-plan"));
  // Staleness is not a refused call: the command still answers with a group, and the error arrives
  // in the finished event.
  ASSERT_TRUE(applied.ok) << json::to_compact_string(applied.value) << host.err_text();
  const std::string group = applied.value.find("group")->as_string();
  const json::Value done = finished_of(host, group);
  EXPECT_TRUE(done.find("outcome")->is_null());
  EXPECT_EQ(done.find("error")->as_string(), "MODPACK_UPDATE_STALE");
  EXPECT_EQ(done.find("planHash")->as_string(), "not-the-plan");
  EXPECT_EQ(apply_host_bytes(instance_ / "config/pack.txt"), "version 1.0");
  EXPECT_FALSE(fs::exists(instance_ / "config/added.txt"));
  EXPECT_FALSE(fs::exists(workspace() / "plan-cache.json"));
  EXPECT_TRUE(fs::exists(workspace() / "local-target.json")) << "the staged archive waits for the next try";

  // The job went with the task: a second try runs (and meets the same answer).
  const auto again = host.call("apply_modpack_update", apply_args("not-the-plan"));
  ASSERT_TRUE(again.ok) << json::to_compact_string(again.value);
  EXPECT_EQ(finished_of(host, again.value.find("group")->as_string()).find("error")->as_string(), "MODPACK_UPDATE_STALE");

  // A choice that is neither side is the shell's argument error, before anything is checked.
  json::Value wrong = apply_args("not-the-plan");
  wrong.as_object()["choices"] = json::Value::object({{"config/pack.txt", json::Value(std::string("keep"))}});
  const auto refused = host.call("apply_modpack_update", wrong);
  // Unlike the stale plan, this fails the call itself, and the message has to name the offending
  // argument.
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(json::to_compact_string(refused.value).find("choices"), std::string::npos)
      << json::to_compact_string(refused.value);

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST_F(ApplyCommandHostTest, AnUnfinishedCampusInstallRefusesTheApplyAndKeepsNoJob) {
  stage(pack("2.0", {{"overrides/config/pack.txt", "version 2.0"}}), "Spring 2.0");
  CampusInstallRecord record;
  record.instance_id = test::kFixtureFabric.id;
  record.instance_name = "Fabric with friends";
  record.label = "Spring";
  // The record is on disk before the launcher starts, as an install that broke off in an earlier
  // session would leave it.
  record.phase = "failed";
  ASSERT_TRUE(write_campus_install_record(instance_, record));
  const auto session = started_host();
  test::HostDriver& host = *session;
  const auto refused = host.call("apply_modpack_update", apply_args("any"));
  EXPECT_FALSE(refused.ok);
  // The error is a JSON string, so the compact text includes its quotes. The hash "any" matches no
  // plan, yet the answer is not the stale error: the unfinished install is what decides.
  EXPECT_EQ(json::to_compact_string(refused.value), R"("MODPACK_INSTALL_INTERRUPTED")");
  // Another job of the instance would have been refused as busy.
  const auto recovered = host.call("recover_modpack_update", id_args());
  EXPECT_TRUE(recovered.ok) << json::to_compact_string(recovered.value);
  EXPECT_EQ(json::to_compact_string(recovered.value), "false");
  // No event may come, so a passing run waits out the whole time; that is why it is short.
  EXPECT_FALSE(host.wait_event("modpack-update:finished", std::chrono::milliseconds(200)));

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
