// A campus modpack install of 500 files (4 to 16 KiB) into a new vanilla 1.20.1 instance whose
// client brings 300 libraries, through `olvex host` against the loopback fakes of the community
// service, its object storage and the game hosts, beside its two branches alone: the client
// files of the instance's creation (from create_instance until the jar and every library are
// on disk) and the install with the client already there (from install_campus_modpack to its
// finished event). The whole runs the two at once, from create_instance to the finished event;
// the install overlaps its planning and fetch with the client's downloads, so the goal is the
// longer branch plus 10 % (counter whole_over_longer at most 1.1). Each iteration runs the
// three in turn on fresh homes; the counters are medians.
//
//   build/dev/bench/bench_campus_install_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/digest.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_services.hpp"
#include "support/temp_dir.hpp"
#include "support/timing.hpp"
#include "utils/json/value.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;
using olvex::bench::median;
using test::LoopbackServices;
using test::http::json_reply;
using test::http::static_file;

constexpr int kPackFiles = 500;
constexpr int kLibraries = 300;
const std::string kClientJar = "client jar bytes";

std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Distinct bytes of 4 to 16 KiB.
std::string blob(const std::string& tag, int i) {
  std::string bytes(4096 + (i * 2654435761u) % 12288, '\0');
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 31 + i * 7) ^ tag.size());
  const std::string head = tag + std::to_string(i);
  bytes.replace(0, head.size(), head);
  return bytes;
}

json::Value download(const std::string& bytes, const std::string& url) {
  return json::Value::object({{"sha1", json::Value(test::sha1_hex(bytes))},
                              {"size", json::Value(static_cast<std::int64_t>(bytes.size()))},
                              {"url", json::Value(url)}});
}

std::string library_path(int i) {
  return "org/kelm/lib" + std::to_string(i) + "/1.0/lib" + std::to_string(i) + "-1.0.jar";
}

// The fakes and what they serve, shared by every run.
struct Served {
  LoopbackServices services;
  std::vector<std::string> libraries;

  Served() {
    const std::string index = R"({"objects":{}})";
    json::Value version = json::parse(read_data("mojang/versions/1.20.1.json")).value();
    json::Value::Object& root = version.as_object();
    root["downloads"] = json::Value::object(
        {{"client", download(kClientJar, "https://piston-data.mojang.com/v1/objects/" + test::sha1_hex(kClientJar) +
                                             "/client.jar")}});
    json::Value::Array libs;
    auto& game = services.game_hosts();
    for (int i = 0; i < kLibraries; ++i) {
      libraries.push_back(blob("library", i));
      json::Value artifact = download(libraries.back(), "https://libraries.minecraft.net/" + library_path(i));
      artifact.as_object()["path"] = json::Value(library_path(i));
      libs.push_back(json::Value::object({{"downloads", json::Value::object({{"artifact", artifact}})},
                                          {"name", json::Value("org.kelm:lib" + std::to_string(i) + ":1.0")}}));
      game.route("/" + library_path(i), static_file(libraries.back()));
    }
    root["libraries"] = json::Value(std::move(libs));
    json::Value index_info = download(index, "https://piston-meta.mojang.com/v1/packages/" + test::sha1_hex(index) + "/t5.json");
    index_info.as_object()["id"] = json::Value("t5");
    index_info.as_object()["totalSize"] = json::Value(static_cast<std::int64_t>(0));
    root["assetIndex"] = index_info;
    root["assets"] = json::Value("t5");
    game.route("/mc/game/1.20.1.json", json_reply(json::to_compact_string(version)));
    game.route("/v1/packages/" + test::sha1_hex(index) + "/t5.json", json_reply(index));
    game.route("/v1/objects/" + test::sha1_hex(kClientJar) + "/client.jar", static_file(kClientJar));

    const std::string line = R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla"})";
    services.community().route(LoopbackServices::modpack_api_path("/projects/kelm-pack"),
                               json_reply(R"({"id":42,"slug":"kelm-pack","lines":[)" + line + "]}"));
    std::string files;
    for (int i = 0; i < kPackFiles; ++i) {
      const std::string bytes = blob("pack", i);
      if (!files.empty()) files += ",";
      files += LoopbackServices::remote_file_json("mods/m" + std::to_string(i) + ".jar", bytes);
      services.storage().route(LoopbackServices::storage_path(bytes), static_file(bytes));
    }
    services.community().route(
        LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla"),
        json_reply(R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla",)"
                   R"("loader_version":"","manifest":{"format":"olvex.modpack/3","files":[)" + files + "]}}"));
  }
};

Served& served() {
  static Served instance;
  return instance;
}

// One fresh home with a running launcher.
class Run {
 public:
  Run() {
    games_ = tmp_.path() / "games";
    fs::create_directories(games_);
    const fs::path data_home = tmp_.path() / "data";
    directory_ = json::Value::object({{"name", json::Value("Bench")}, {"dir", json::Value(games_.string())}});
    write_file(data_home / "Olvex" / "olvex.conf.json",
               json::to_compact_string(json::Value::object(
                   {{"localGameDirectories", json::Value::array({directory_})},
                    {"download", json::Value::object(
                                     {{"source", json::Value::object({{"strategy", json::Value("official")}})}})}})));
    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = served().services.env(tmp_.path());
    options.env["XDG_DATA_HOME"] = data_home.string();
    host_.emplace(options);
  }
  ~Run() {
    host_->close_input();
    host_->wait_exit();
  }

  // The new instance's id, or empty.
  std::string create() {
    auto created = host_->call("create_instance", LoopbackServices::campus_instance_args(directory_));
    return created.ok && created.value.is_string() ? created.value.as_string() : std::string();
  }

  // The client jar and every library on disk (sizes right); false after a minute.
  bool wait_client() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const fs::path jar = games_ / "versions" / "Pack" / "Pack.jar";
    std::size_t next = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::file_size(jar, ec) == kClientJar.size()) {
        while (next < served().libraries.size() &&
               fs::file_size(games_ / "libraries" / library_path(static_cast<int>(next)), ec) ==
                   served().libraries[next].size()) {
          ++next;
        }
        if (next == served().libraries.size()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Starts the install and waits for its finished event; false on an error or none.
  bool install(const std::string& id) {
    auto started = host_->call("install_campus_modpack", json::Value::object({{"instanceId", json::Value(id)}}));
    const json::Value* group = started.ok ? started.value.find("group") : nullptr;
    if (group == nullptr || !group->is_string()) return false;
    while (auto event = host_->wait_event("modpack-install:finished", std::chrono::minutes(2))) {
      const json::Value* payload = event->find("payload");
      if (payload && payload->find("group") && payload->find("group")->as_string() == group->as_string()) {
        return payload->find("error") && payload->find("error")->is_null();
      }
    }
    return false;
  }

  std::string err_text() const { return host_->err_text(); }

 private:
  test::TempDir tmp_;
  fs::path games_;
  json::Value directory_;
  std::optional<test::HostDriver> host_;
};

double since_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CampusInstallBesideItsBranches(benchmark::State& state) {
  served();
  std::vector<double> client, install, whole, ratio;
  for (auto _ : state) {
    double client_ms = 0;
    double install_ms = 0;
    double whole_ms = 0;
    {
      Run run;
      const auto start = std::chrono::steady_clock::now();
      const std::string id = run.create();
      if (id.empty() || !run.wait_client()) return state.SkipWithError(("client branch failed: " + run.err_text()).c_str());
      client_ms = since_ms(start);
      const auto begin = std::chrono::steady_clock::now();
      if (!run.install(id)) return state.SkipWithError(("install branch failed: " + run.err_text()).c_str());
      install_ms = since_ms(begin);
    }
    {
      Run run;
      const auto start = std::chrono::steady_clock::now();
      const std::string id = run.create();
      if (id.empty() || !run.install(id)) return state.SkipWithError(("whole install failed: " + run.err_text()).c_str());
      whole_ms = since_ms(start);
    }
    client.push_back(client_ms);
    install.push_back(install_ms);
    whole.push_back(whole_ms);
    ratio.push_back(whole_ms / std::max(client_ms, install_ms));
    state.SetIterationTime(whole_ms / 1000.0);
  }
  state.counters["client_ms"] = median(client);
  state.counters["install_ms"] = median(install);
  state.counters["whole_ms"] = median(whole);
  state.counters["whole_over_longer"] = median(ratio);
}
BENCHMARK(BM_CampusInstallBesideItsBranches)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
