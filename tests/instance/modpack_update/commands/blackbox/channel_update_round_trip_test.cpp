// A channel update of the real launcher from start to end in one `olvex host` session: the
// fixture's Fabric instance follows version 7 of the community project "kelm-pack"; the HTTPS
// fake of the community service offers version 8, whose files the launcher downloads from the
// object storage fake. The update is checked, prepared, applied and rolled back, and the rollback
// leaves the instance exactly as it was before the update, the player's edits included.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/test_files.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/loopback_services.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/tree_snapshot.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::TestServer;
using testing::write;

// Version 7 as installed, and what version 8 changes: one config rewritten, one mod kept, one
// added and one dropped. The player's own notes are no file of the pack.
const std::string kRoundTripConfig7 = "speed=7\n";
const std::string kRoundTripConfig8 = "speed=8\n";
// A config the player edited on one line while version 8 changes another: merged, not asked.
const std::string kRoundTripSound7 = "volume=5\nsize=2\nsound=on\n";
const std::string kRoundTripSound8 = "volume=6\nsize=2\nsound=on\n";
const std::string kRoundTripSoundEdited = "volume=5\nsize=2\nsound=off\n";
const std::string kRoundTripSoundMerged = "volume=6\nsize=2\nsound=off\n";
const std::string kRoundTripKeptJar = "kept-jar";
const std::string kRoundTripDroppedJar = "dropped-jar";
const std::string kRoundTripAddedJar = "added-in-8";

std::string round_trip_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string round_trip_project_path() { return test::LoopbackServices::modpack_api_path("/projects/kelm-pack"); }

std::string round_trip_storage_path(const std::string& bytes) { return test::LoopbackServices::storage_path(bytes); }

std::string round_trip_remote_file(const std::string& path, const std::string& bytes) {
  return test::LoopbackServices::remote_file_json(path, bytes);
}

BaselineFile round_trip_managed(const std::string& path, const std::string& bytes) {
  return BaselineFile{path, test::sha1_hex(bytes), bytes.size(), false, BaselineFileState::Managed};
}

class ChannelUpdateRoundTripTest : public ::testing::Test {
 protected:
  ChannelUpdateRoundTripTest() {
    const fs::path games = test::make_fixture_game_dir(tmp_.path() / "games");
    const fs::path data_home = tmp_.path() / "data";
    test::write_launcher_config(data_home, {{"Fixture", games}});
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);

    Instance record;
    EXPECT_TRUE(codec::decode_text(round_trip_bytes(instance_ / "olvexcfg.json"), record));
    record.origin = InstanceOrigin{OriginPlatform::Campus, "kelm-pack", "7", "1.20.1", ModLoaderType::Fabric, true, {}};
    record.modpack_version = "1.7";
    write(instance_ / "olvexcfg.json", codec::encode_pretty(record).value());
    write(instance_ / "config/speed.txt", kRoundTripConfig7);
    write(instance_ / "mods/kept.jar", kRoundTripKeptJar);
    write(instance_ / "mods/dropped.jar", kRoundTripDroppedJar);
    write(instance_ / "notes/mine.txt", "the player's own");
    write(instance_ / "config/sound.txt", kRoundTripSoundEdited);
    // The text version 7 shipped, kept as the base copy a merge starts from.
    write(instance_ / ".olvex-update/base" / test::sha1_hex(kRoundTripSound7), kRoundTripSound7);
    ModpackBaseline baseline;
    baseline.origin = BaselineOrigin{OriginPlatform::Campus, "kelm-pack", "7"};
    baseline.loader = BaselineLoader{ModLoaderType::Fabric, "0.14.21"};
    baseline.files = {round_trip_managed("config/sound.txt", kRoundTripSound7),
                      round_trip_managed("config/speed.txt", kRoundTripConfig7),
                      round_trip_managed("mods/dropped.jar", kRoundTripDroppedJar),
                      round_trip_managed("mods/kept.jar", kRoundTripKeptJar)};
    EXPECT_TRUE(save_modpack_baseline(baseline, instance_));

    community_.route(round_trip_project_path(),
                     json_reply(R"({"id":42,"slug":"kelm-pack","lines":[{"id":8,"version_number":"1.8",)"
                                R"("game_version":"1.20.1","loader_type":"fabric"}]})"));
    community_.route(round_trip_project_path() + "/lines/1.20.1/fabric",
                     json_reply(R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"fabric",)"
                                R"("loader_version":"0.14.21","manifest":{"format":"olvex.modpack/3","files":[)" +
                                round_trip_remote_file("config/speed.txt", kRoundTripConfig8) + "," +
                                round_trip_remote_file("config/sound.txt", kRoundTripSound8) + "," +
                                round_trip_remote_file("mods/kept.jar", kRoundTripKeptJar) + "," +
                                round_trip_remote_file("mods/added.jar", kRoundTripAddedJar) + "]}}"));
    for (const std::string* bytes : {&kRoundTripConfig8, &kRoundTripSound8, &kRoundTripKeptJar, &kRoundTripAddedJar}) {
      storage_.route(round_trip_storage_path(*bytes), test::http::static_file(*bytes));
    }

    test::HostDriver::Options options;
    // The start-up work loads the game directories and their instances.
    options.background_tasks = true;
    options.env = services_.env(tmp_.path());
    options.env["XDG_DATA_HOME"] = data_home.string();
    host_.emplace(options);
  }
  ~ChannelUpdateRoundTripTest() override {
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0) << host_->err_text();
  }

  static json::Value id_args() {
    return json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}});
  }
  std::string check() { return json::to_compact_string(host_->call("check_modpack_update", id_args()).value); }
  std::string scanned_check() {
    json::Value args = id_args();
    args.as_object()["scanLocal"] = json::Value(true);
    return json::to_compact_string(host_->call("check_modpack_update", args).value);
  }

  // The finished event of the group; fails the test when none comes.
  json::Value finished_of(const std::string& group) {
    while (auto event = host_->wait_event("modpack-update:finished")) {
      const json::Value* payload = event->find("payload");
      if (payload && payload->find("group") && payload->find("group")->as_string() == group) return *payload;
    }
    ADD_FAILURE() << "no finished event for " << group << host_->err_text();
    return json::Value();
  }

  // The plan's hash once the prepare answered it.
  std::string prepare() {
    const auto plan = host_->call("prepare_modpack_update", id_args());
    EXPECT_TRUE(plan.ok) << json::to_compact_string(plan.value) << host_->err_text();
    prepared_ = plan.value;
    const json::Value* hash = plan.ok ? plan.value.find("planHash") : nullptr;
    return hash != nullptr && hash->is_string() ? hash->as_string() : "<no plan>";
  }
  // The finished event's payload of the applied plan.
  json::Value apply(const std::string& plan_hash) {
    json::Value args = id_args();
    args.as_object()["planHash"] = json::Value(plan_hash);
    args.as_object()["choices"] = json::Value::object();
    args.as_object()["optionalChoice"] = json::Value();
    const auto applied = host_->call("apply_modpack_update", args);
    EXPECT_TRUE(applied.ok) << json::to_compact_string(applied.value) << host_->err_text();
    const json::Value* group = applied.ok ? applied.value.find("group") : nullptr;
    if (group == nullptr || !group->is_string()) return json::Value();
    EXPECT_EQ(json::to_compact_string(applied.value), R"({"group":")" + group->as_string() + R"("})");
    return finished_of(group->as_string());
  }
  std::string rollback() { return json::to_compact_string(host_->call("rollback_modpack_update", id_args()).value); }

  std::string read(const std::string& relative) const { return round_trip_bytes(instance_ / relative); }
  // The instance as the player sees it; the launcher's own workspace keeps caches of its work.
  test::TreeSnapshot tree() const { return test::snapshot_tree(instance_, {".olvex-update"}); }

  test::TempDir tmp_;
  fs::path instance_;
  test::LoopbackServices services_;
  TestServer& community_ = services_.community();
  TestServer& storage_ = services_.storage();
  std::optional<test::HostDriver> host_;
  json::Value prepared_;
};

std::string round_trip_check_answer(const char* status, const char* current, bool newer, bool can_roll_back,
                                    const char* local_changes = "null") {
  return std::string(R"({"status":")") + status + R"(","follow":true,"currentLabel":")" + current +
         R"(","latestVersionId":)" + (newer ? R"("8")" : "null") + R"(,"latestLabel":)" + (newer ? R"("1.8")" : "null") +
         R"(,"reason":null,"canRollBack":)" + (can_roll_back ? "true" : "false") +
         R"(,"localChanges":)" + local_changes + R"(,"unlinked":false})";
}

// "path kind" of each planned change, sorted.
std::vector<std::string> round_trip_changes(const json::Value& plan) {
  std::vector<std::string> out;
  const json::Value* changes = plan.find("changes");
  if (changes == nullptr || !changes->is_array()) return {"<no changes array>"};
  for (const json::Value& change : changes->as_array()) {
    out.push_back(change.find("path")->as_string() + " " + change.find("kind")->as_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ChannelUpdateRoundTripTest, AChannelUpdateIsCheckedPreparedAppliedAndRolledBack) {
  const std::string available = round_trip_check_answer("available", "1.7", true, false);
  // The host's own scan of the game directories settles the fixture first.
  std::string first;
  ASSERT_TRUE(test::eventually([&] {
    first = check();
    return first == available;
  })) << first << host_->err_text();
  // The start-up refresh may still be writing the instance's record back in its own form;
  // the player's tree is what it leaves.
  ASSERT_TRUE(test::eventually([&] {
    const std::string seen = read("olvexcfg.json");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return read("olvexcfg.json") == seen;
  }));
  const test::TreeSnapshot before = tree();

  const std::string plan_hash = prepare();
  ASSERT_EQ(plan_hash.size(), 40u) << plan_hash;
  EXPECT_EQ(prepared_.find("fromVersionId")->as_string(), "7");
  EXPECT_EQ(prepared_.find("toVersionId")->as_string(), "8");
  EXPECT_EQ(prepared_.find("toLabel")->as_string(), "1.8");
  EXPECT_EQ(round_trip_changes(prepared_),
            (std::vector<std::string>{"config/speed.txt update", "mods/added.jar add", "mods/dropped.jar delete"}))
      << json::to_compact_string(prepared_);
  const json::Value* merged = prepared_.find("autoMerged");
  ASSERT_TRUE(merged != nullptr && merged->is_array()) << json::to_compact_string(prepared_);
  ASSERT_EQ(merged->as_array().size(), 1u) << json::to_compact_string(prepared_);
  EXPECT_EQ(merged->as_array()[0].find("path")->as_string(), "config/sound.txt");
  EXPECT_EQ(json::to_compact_string(*prepared_.find("conflicts")), "[]");
  // Preparing changes nothing the player has.
  EXPECT_EQ(test::tree_difference(before, tree()), "");

  const json::Value done = apply(plan_hash);
  EXPECT_EQ(json::to_compact_string(done.find("outcome") ? *done.find("outcome") : json::Value()),
            R"({"versionId":"8","loaderInstallPending":false})")
      << json::to_compact_string(done);
  ASSERT_TRUE(done.find("error") && done.find("error")->is_null()) << json::to_compact_string(done);
  EXPECT_EQ(done.find("planHash")->as_string(), plan_hash);

  EXPECT_EQ(read("config/speed.txt"), kRoundTripConfig8);
  EXPECT_EQ(read("mods/kept.jar"), kRoundTripKeptJar);
  EXPECT_EQ(read("mods/added.jar"), kRoundTripAddedJar);
  EXPECT_EQ(read("mods/dropped.jar"), "<absent>");
  EXPECT_EQ(read("notes/mine.txt"), "the player's own");
  EXPECT_EQ(read("config/sound.txt"), kRoundTripSoundMerged);
  // The kept mod was already on disk: only the changed files were fetched.
  EXPECT_EQ(storage_.request_count(round_trip_storage_path(kRoundTripKeptJar)), 0u);
  EXPECT_GE(storage_.request_count(round_trip_storage_path(kRoundTripAddedJar)), 1u);
  Instance record;
  ASSERT_TRUE(codec::decode_text(read("olvexcfg.json"), record));
  ASSERT_TRUE(record.origin);
  EXPECT_EQ(record.origin->version_id, "8");
  EXPECT_EQ(record.modpack_version, std::optional<std::string>("1.8"));
  EXPECT_EQ(check(), round_trip_check_answer("upToDate", "1.8", false, true));
  // The player's edit stays theirs through the merge.
  EXPECT_EQ(scanned_check(), round_trip_check_answer("localChanges", "1.8", false, true, "1"));

  EXPECT_EQ(rollback(), "true");
  EXPECT_EQ(test::tree_difference(before, tree()), "");
  EXPECT_EQ(read("config/sound.txt"), kRoundTripSoundEdited);
  EXPECT_EQ(check(), available);
  EXPECT_EQ(scanned_check(), round_trip_check_answer("available", "1.7", true, false, "1"));
  // Everything the plan rests on is back, the merge's base copy too: the same update is offered
  // again, and goes in again.
  EXPECT_EQ(prepare(), plan_hash);
  const json::Value again = apply(plan_hash);
  EXPECT_TRUE(again.find("error") && again.find("error")->is_null()) << json::to_compact_string(again);
  EXPECT_EQ(read("config/speed.txt"), kRoundTripConfig8);
  EXPECT_EQ(read("config/sound.txt"), kRoundTripSoundMerged);
  EXPECT_EQ(read("mods/dropped.jar"), "<absent>");
  EXPECT_EQ(check(), round_trip_check_answer("upToDate", "1.8", false, true));
}

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
