#pragma once
// The scene of a campus modpack install through the real launcher in one `olvex host` session:
// a home whose configuration names one game folder and the official download source, the game
// hosts' fake serving Mojang's 1.20.1 with a client jar, one library and a one-object asset
// index, and the community project "kelm-pack" whose 1.20.1 vanilla line offers version 8 (an
// options file and one mod from the object storage fake; the mod's download can be held).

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

namespace olvex::instance::modpack_update::campus_scene {

namespace fs = std::filesystem;
using test::LoopbackServices;
using test::http::json_reply;
using test::http::static_file;

inline const std::string kClientJar = "client jar bytes";
inline const std::string kLibrary = "library bytes";
inline const std::string kAssetObject = "asset object";
inline const std::string kOptions = "renderDistance:8\n";
inline const std::string kModJar = "mod of version 8";

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline json::Value download(const std::string& bytes, const std::string& url) {
  return json::Value::object({{"sha1", json::Value(test::sha1_hex(bytes))},
                              {"size", json::Value(static_cast<std::int64_t>(bytes.size()))},
                              {"url", json::Value(url)}});
}

// Mojang's 1.20.1 version JSON with its downloads pointed at files the fake serves: the client
// jar, one library and a one-object asset index.
inline std::string version_json(const std::string& index) {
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

// A route that answers once `hold` is false.
inline test::http::Handler hold_while(std::atomic<bool>& hold, test::http::Handler serve) {
  return [&hold, serve = std::move(serve)](const test::http::RecordedRequest& request) {
    while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return serve(request);
  };
}
inline test::http::Handler hold_while(std::atomic<bool>& hold, test::http::Reply reply) {
  return hold_while(hold, [reply = std::move(reply)](const test::http::RecordedRequest&) { return reply; });
}

class CampusInstallScene : public ::testing::Test {
 protected:
  CampusInstallScene() {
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

    services_.community().route(LoopbackServices::modpack_api_path("/projects/kelm-pack"),
                                json_reply(project_json("1.20.1")));
    serve_line(kOptions);
    services_.storage().route(LoopbackServices::storage_path(kOptions), static_file(kOptions));
    // The mod's download can be held, to stop the launcher in the middle of its fetch.
    services_.storage().route(LoopbackServices::storage_path(kModJar), hold_while(hold_mod_, static_file(kModJar)));

    options_.background_tasks = true;
    options_.env = services_.env(tmp_.path());
    options_.env["XDG_DATA_HOME"] = data_home.string();
    // The first start saves its download cache's folder in the shared settings: every launcher
    // of the scene keeps it under the scene's own folder, as a user's successive starts share it.
    options_.env["XDG_CACHE_HOME"] = (tmp_.path() / "cache").string();
    host_.emplace(options_);
  }
  ~CampusInstallScene() override {
    hold_mod_ = false;
    hold_line_ = false;
    host_->close_input();
    EXPECT_EQ(host_->wait_exit(), 0) << host_->err_text();
  }

  // Version 8 of the project's line, its options file `options`. The answer can be held, to
  // stop the launcher while it locates the target.
  void serve_line(const std::string& options) {
    services_.community().route(
        LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla"),
        hold_while(hold_line_, json_reply(R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla",)"
                                          R"("loader_version":"","manifest":{"format":"olvex.modpack/3","files":[)" +
                                          LoopbackServices::remote_file_json("options.txt", options) + "," +
                                          LoopbackServices::remote_file_json("mods/kelm.jar", kModJar) + "]}}")));
  }

  // The new instance's id.
  std::string create_campus_instance() {
    auto created = host_->call("create_instance", LoopbackServices::campus_instance_args(directory_));
    EXPECT_TRUE(created.ok && created.value.is_string()) << json::to_compact_string(created.value) << host_->err_text();
    return created.ok && created.value.is_string() ? created.value.as_string() : std::string();
  }

  // The project with its one line, a vanilla line for `game_version`.
  static std::string project_json(const std::string& game_version) {
    return R"({"id":42,"slug":"kelm-pack","lines":[{"id":8,"version_number":"1.8","game_version":")" + game_version +
           R"(","loader_type":"vanilla"}]})";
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


  test::TempDir tmp_;
  std::atomic<bool> hold_mod_{false};
  std::atomic<bool> hold_line_{false};
  test::HostDriver::Options options_;
  fs::path games_;
  json::Value directory_;
  LoopbackServices services_;
  std::optional<test::HostDriver> host_;
};

inline void expect_installed(const fs::path& games, const fs::path& folder) {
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

}  // namespace olvex::instance::modpack_update::campus_scene
