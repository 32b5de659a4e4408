// A campus modpack install of the real launcher from start to end in one `olvex host` session: a
// vanilla 1.20.1 instance is created for the community project "kelm-pack" (its client files
// downloaded from the game hosts' fake), its install is registered and started, and the
// launcher installs version 8 of the project's line from the object storage fake, waiting for
// the client files on the way. The pages learn of it through the progress events, in stage
// order, and the finished event; afterwards the instance follows version 8 and no install job is
// left.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_services.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServices;
using test::http::json_reply;
using test::http::static_file;

const std::string kClientJar = "client jar bytes";
const std::string kLibrary = "library bytes";
const std::string kAssetObject = "asset object";
const std::string kOptions = "renderDistance:8\n";
const std::string kModJar = "mod of version 8";

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

json::Value download(const std::string& bytes, const std::string& url) {
  return json::Value::object({{"sha1", json::Value(test::sha1_hex(bytes))},
                              {"size", json::Value(static_cast<std::int64_t>(bytes.size()))},
                              {"url", json::Value(url)}});
}

// Mojang's 1.20.1 version JSON with its downloads pointed at files the fake serves: the client
// jar, one library and a one-object asset index.
std::string version_json(const std::string& index) {
  json::Value version = json::parse(file_bytes(test::data_path("mojang/versions/1.20.1.json"))).value();
  json::Value::Object& root = version.as_object();
  root["downloads"] = json::Value::object(
      {{"client", download(kClientJar, "https://piston-data.mojang.com/v1/objects/" + test::sha1_hex(kClientJar) +
                                           "/client.jar")}});
  json::Value artifact = download(kLibrary, "https://libraries.minecraft.net/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar");
  artifact.as_object()["path"] = json::Value("com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar");
  root["libraries"] = json::Value::array({json::Value::object(
      {{"downloads", json::Value::object({{"artifact", artifact}})}, {"name", json::Value("com.mojang:brigadier:1.0.18")}})});
  json::Value index_info = download(index, "https://piston-meta.mojang.com/v1/packages/" + test::sha1_hex(index) + "/t5.json");
  index_info.as_object()["id"] = json::Value("t5");
  index_info.as_object()["totalSize"] = json::Value(static_cast<std::int64_t>(kAssetObject.size()));
  root["assetIndex"] = index_info;
  root["assets"] = json::Value("t5");
  return json::to_compact_string(version);
}

class CampusInstallHostTest : public ::testing::Test {
 protected:
  CampusInstallHostTest() {
    games_ = tmp_.path() / "games";
    fs::create_directories(games_);
    const fs::path data_home = tmp_.path() / "data";
    directory_ = json::Value::object({{"name", json::Value("Test")}, {"dir", json::Value(games_.string())}});
    write_file(data_home / "Olvex" / "olvex.conf.json",
               json::to_compact_string(json::Value::object(
                   {{"localGameDirectories", json::Value::array({directory_})},
                    {"download", json::Value::object(
                                     {{"source", json::Value::object({{"strategy", json::Value("official")}})}})}})));

    const std::string index = R"({"objects":{"icons/a.png":{"hash":")" + test::sha1_hex(kAssetObject) +
                              R"(","size":12}}})";
    auto& game = services_.game_hosts();
    game.route("/mc/game/1.20.1.json", json_reply(version_json(index)));
    game.route("/v1/packages/" + test::sha1_hex(index) + "/t5.json", json_reply(index));
    game.route("/v1/objects/" + test::sha1_hex(kClientJar) + "/client.jar", static_file(kClientJar));
    game.route("/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar", static_file(kLibrary));
    const std::string hash = test::sha1_hex(kAssetObject);
    game.route("/" + hash.substr(0, 2) + "/" + hash, static_file(kAssetObject));

    const std::string line = R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla"})";
    services_.community().route(LoopbackServices::modpack_api_path("/projects/kelm-pack"),
                                json_reply(R"({"id":42,"slug":"kelm-pack","lines":[)" + line + "]}"));
    services_.community().route(
        LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla"),
        json_reply(R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla",)"
                   R"("loader_version":"","manifest":{"format":"olvex.modpack/3","files":[)" +
                   LoopbackServices::remote_file_json("options.txt", kOptions) + "," +
                   LoopbackServices::remote_file_json("mods/kelm.jar", kModJar) + "]}}"));
    services_.storage().route(LoopbackServices::storage_path(kOptions), static_file(kOptions));
    // The mod's download can be held, to stop the launcher in the middle of its fetch.
    services_.storage().route(LoopbackServices::storage_path(kModJar), [this, serve = static_file(kModJar)](const test::http::RecordedRequest& request) {
      while (hold_mod_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return serve(request);
    });

    options_.background_tasks = true;
    options_.env = services_.env(tmp_.path());
    options_.env["XDG_DATA_HOME"] = data_home.string();
    host_.emplace(options_);
  }
  ~CampusInstallHostTest() override {
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0) << host_->err_text();
  }

  // The new instance's id.
  std::string create_campus_instance() {
    const json::Value game = json::Value::object(
        {{"id", json::Value("1.20.1")}, {"gameType", json::Value("release")}, {"releaseTime", json::Value("")},
         {"url", json::Value("https://launchermeta.mojang.com/mc/game/1.20.1.json")}});
    const json::Value vanilla = json::Value::object({{"loaderType", json::Value("Unknown")}, {"version", json::Value("")},
                                                     {"description", json::Value("")}, {"stable", json::Value(true)}});
    const json::Value origin = json::Value::object({{"platform", json::Value("campus")},
                                                    {"projectId", json::Value("kelm-pack")},
                                                    {"versionId", json::Value("")},
                                                    {"expectedSha1", json::Value("")}});
    auto created = host_->call("create_instance",
                               json::Value::object({{"directory", directory_}, {"name", json::Value("Pack")},
                                                    {"description", json::Value("")}, {"iconSrc", json::Value("")},
                                                    {"game", game}, {"modLoader", vanilla}, {"origin", origin}}));
    EXPECT_TRUE(created.ok && created.value.is_string()) << json::to_compact_string(created.value) << host_->err_text();
    return created.ok && created.value.is_string() ? created.value.as_string() : std::string();
  }

  static json::Value id_args(const std::string& id) {
    return json::Value::object({{"instanceId", json::Value(id)}});
  }

  // The payload of the group's finished event; fails the test when none comes.
  json::Value finished_of(const std::string& group) {
    while (auto event = host_->wait_event("modpack-install:finished", std::chrono::seconds(60))) {
      const json::Value* payload = event->find("payload");
      if (payload && payload->find("group") && payload->find("group")->as_string() == group) return *payload;
    }
    ADD_FAILURE() << "no finished event for " << group << host_->err_text();
    return json::Value();
  }

  // The stages of the group's progress events seen so far, each once, in the order of arrival.
  std::vector<std::string> progress_stages(const std::string& group) {
    std::vector<std::string> stages;
    for (const std::string& text : host_->lines()) {
      auto line = json::parse(text);
      if (!line || !line->is_object() || !line->find("event") || line->find("event")->as_string() != "modpack-update:progress") {
        continue;
      }
      const json::Value* payload = line->find("payload");
      if (!payload || !payload->find("group") || !payload->find("group")->is_string() ||
          payload->find("group")->as_string() != group) {
        continue;
      }
      const std::string stage = payload->find("stage")->as_string();
      if (std::find(stages.begin(), stages.end(), stage) == stages.end()) stages.push_back(stage);
    }
    return stages;
  }

  void kill_and_resume(bool once_fetching);
  static fs::path campus_record(const fs::path& folder) { return folder / ".olvex-update" / "campus-install.json"; }

  test::TempDir tmp_;
  std::atomic<bool> hold_mod_{false};
  test::HostDriver::Options options_;
  fs::path games_;
  json::Value directory_;
  LoopbackServices services_;
  std::optional<test::HostDriver> host_;
};

void expect_installed(const fs::path& games, const fs::path& folder) {
  EXPECT_EQ(file_bytes(folder / "options.txt"), kOptions);
  EXPECT_EQ(file_bytes(folder / "mods" / "kelm.jar"), kModJar);
  EXPECT_EQ(file_bytes(folder / "Pack.jar"), kClientJar);
  EXPECT_EQ(file_bytes(games / "libraries/com/mojang/brigadier/1.0.18/brigadier-1.0.18.jar"), kLibrary);
  EXPECT_FALSE(fs::exists(folder / ".olvex-update" / "campus-install.json"));
  EXPECT_FALSE(fs::exists(folder / ".olvex-update" / "plan-cache.json"));
  auto record = json::parse(file_bytes(folder / "olvexcfg.json"));
  ASSERT_TRUE(record) << file_bytes(folder / "olvexcfg.json");
  EXPECT_EQ(record->find("origin")->find("versionId")->as_string(), "8");
  EXPECT_EQ(record->find("modpackVersion")->as_string(), "1.8");
}

TEST_F(CampusInstallHostTest, AFreshCampusInstallEndsWithTheVersionAndItsClientFiles) {
  const std::string id = create_campus_instance();
  ASSERT_EQ(id.size(), 36u);
  const fs::path folder = games_ / "versions" / "Pack";
  ASSERT_TRUE(fs::exists(folder / ".olvex-update" / "campus-install.json"));

  auto registered = host_->call("register_campus_modpack_install",
                                json::Value::object({{"instanceId", json::Value(id)},
                                                     {"label", json::Value("Kelm Pack")},
                                                     {"optionalSelected", json::Value()}}));
  ASSERT_TRUE(registered.ok) << json::to_compact_string(registered.value) << host_->err_text();
  EXPECT_TRUE(registered.value.is_null());

  auto started = host_->call("install_campus_modpack", id_args(id));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  const json::Value* group_value = started.value.find("group");
  ASSERT_TRUE(group_value != nullptr && group_value->is_string()) << json::to_compact_string(started.value);
  const std::string group = group_value->as_string();
  EXPECT_TRUE(group.starts_with("modpack-install?Kelm Pack [" + id + "]@")) << group;

  const json::Value finished = finished_of(group);
  EXPECT_EQ(json::to_compact_string(finished),
            R"({"instanceId":")" + id + R"(","group":")" + group + R"(","error":null})")
      << host_->err_text();

  expect_installed(games_, folder);

  const std::vector<std::string> stages = progress_stages(group);
  const std::vector<std::string> order = {"preparing", "locating", "fetching", "applying"};
  std::vector<std::string> seen;
  for (const std::string& stage : stages) {
    if (std::find(order.begin(), order.end(), stage) != order.end()) seen.push_back(stage);
  }
  EXPECT_EQ(seen, order) << testing::PrintToString(stages);

  auto jobs = host_->call("list_campus_modpack_install_jobs");
  ASSERT_TRUE(jobs.ok);
  EXPECT_EQ(json::to_compact_string(jobs.value), "[]");
  // The install is over: the commands that need a running or recorded install say so.
  auto discard = host_->call("discard_campus_modpack_install", id_args(id));
  EXPECT_EQ(discard.value, json::Value("MODPACK_UPDATE_UNSUPPORTED")) << json::to_compact_string(discard.value);
}

// Kills the launcher once the install runs (right after the start, or once its fetch has begun),
// then a fresh launcher lists the install as interrupted and resumes it to the end.
void CampusInstallHostTest::kill_and_resume(bool once_fetching) {
  const std::string id = create_campus_instance();
  ASSERT_EQ(id.size(), 36u);
  const fs::path folder = games_ / "versions" / "Pack";
  // The client files are in before the kill: what the kill interrupts is the install alone.
  const std::string hash = test::sha1_hex(kAssetObject);
  ASSERT_TRUE(test::eventually([&] {
    return services_.game_hosts().request_count("/" + hash.substr(0, 2) + "/" + hash) > 0 &&
           fs::exists(folder / "Pack.jar") && fs::exists(games_ / "assets/objects" / hash.substr(0, 2) / hash);
  })) << host_->err_text();
  hold_mod_ = true;
  auto started = host_->call("install_campus_modpack", id_args(id));
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  if (once_fetching) {
    ASSERT_TRUE(test::eventually(
        [&] { return services_.storage().request_count(LoopbackServices::storage_path(kModJar)) > 0; }))
        << host_->err_text();
  }
  host_->send_signal(SIGKILL);
  host_->wait_exit();
  ASSERT_TRUE(fs::exists(campus_record(folder)));
  // Whatever the kill interrupted, the record still says a job runs: the list tells otherwise.
  EXPECT_NE(file_bytes(campus_record(folder)).find(R"("phase": "installing")"), std::string::npos);
  if (once_fetching) {
    EXPECT_TRUE(fs::exists(folder / ".olvex-update" / "remote" / "8.remote.json"));
  }

  // A fresh launcher shows the install as interrupted, with where it stood.
  host_.emplace(options_);
  hold_mod_ = false;
  auto jobs = host_->call("list_campus_modpack_install_jobs");
  ASSERT_TRUE(jobs.ok && jobs.value.is_array() && jobs.value.as_array().size() == 1) << json::to_compact_string(jobs.value);
  const json::Value& entry = jobs.value.as_array()[0];
  EXPECT_EQ(entry.find("instanceId")->as_string(), id);
  EXPECT_EQ(entry.find("phase")->as_string(), "failed");
  EXPECT_EQ(entry.find("error")->as_string(), "MODPACK_INSTALL_INTERRUPTED");
  if (once_fetching) {
    EXPECT_TRUE(entry.find("progress")->is_object()) << json::to_compact_string(entry);
  }

  auto resumed = host_->call("resume_campus_modpack_install", id_args(id));
  ASSERT_TRUE(resumed.ok) << json::to_compact_string(resumed.value) << host_->err_text();
  const std::string group = resumed.value.find("group")->as_string();
  const json::Value finished = finished_of(group);
  EXPECT_TRUE(finished.find("error") && finished.find("error")->is_null()) << json::to_compact_string(finished)
                                                                            << host_->err_text();
  expect_installed(games_, folder);
}

TEST_F(CampusInstallHostTest, AnInstallKilledRightAfterItsStartResumesToTheEnd) { kill_and_resume(false); }

TEST_F(CampusInstallHostTest, AnInstallKilledWhileFetchingResumesToTheEnd) { kill_and_resume(true); }

}  // namespace
}  // namespace olvex::instance::modpack_update::commands
