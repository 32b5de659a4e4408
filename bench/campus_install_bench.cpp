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
// BM_CampusInstallAgainstCurl is the install as a user waits for it, beside `curl --parallel`
// then `sync` fetching the same files from the same loopback HTTPS storage: an instance whose
// client is already on disk, `register_campus_modpack_install`, then the time from
// `install_campus_modpack` to its finished event (the locate, the plan, the fetch, the commit
// and the records; the install's files are on disk when it ends, which curl alone does not
// wait for). A pack of --files files of 4 to 16 KiB in 40 folders; curl runs as many
// transfers at once as the launcher's default download concurrency (one per hardware thread).
// Each round prints "round campus <ours ms> <curl then sync ms>" for bench/compare.sh; which
// side goes first alternates, each after a sync.
//
//   build/dev/bench/bench_campus_install_bench [--files=2000] [--rounds=5] [--dir=$TMPDIR]
//                                              [--benchmark_filter=BM_CampusInstallAgainstCurl]

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "support/tool_run.hpp"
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
// The comparison with curl: its pack's size, its rounds and its disk (--files, --rounds, --dir).
int g_files = 2000;
int g_rounds = 5;
fs::path g_dir;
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

// Where the comparison's pack puts file `i`: 40 folders, as a pack's configuration spreads.
std::string compare_pack_path(int i) { return "config/c" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".dat"; }

// The fakes and what they serve, shared by every run of one benchmark.
struct Served {
  LoopbackServices services;
  std::vector<std::string> libraries;
  // The pack's files: where each goes in the instance, and its storage address.
  std::vector<std::string> pack_paths;
  std::vector<std::string> pack_urls;
  std::vector<std::string> pack_sha1s;

  Served(int library_count, int pack_files, std::string (*pack_path)(int)) {
    const std::string index = R"({"objects":{}})";
    json::Value version = json::parse(read_data("mojang/versions/1.20.1.json")).value();
    json::Value::Object& root = version.as_object();
    root["downloads"] = json::Value::object(
        {{"client", download(kClientJar, "https://piston-data.mojang.com/v1/objects/" + test::sha1_hex(kClientJar) +
                                             "/client.jar")}});
    json::Value::Array libs;
    auto& game = services.game_hosts();
    for (int i = 0; i < library_count; ++i) {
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
    for (int i = 0; i < pack_files; ++i) {
      const std::string bytes = blob("pack", i);
      if (!files.empty()) files += ",";
      pack_paths.push_back(pack_path(i));
      pack_urls.push_back(LoopbackServices::storage_url(bytes));
      pack_sha1s.push_back(test::sha1_hex(bytes));
      files += LoopbackServices::remote_file_json(pack_paths.back(), bytes);
      services.storage().route(LoopbackServices::storage_path(bytes), static_file(bytes));
    }
    services.community().route(
        LoopbackServices::modpack_api_path("/projects/kelm-pack/lines/1.20.1/vanilla"),
        json_reply(R"({"id":8,"version_number":"1.8","game_version":"1.20.1","loader_type":"vanilla",)"
                   R"("loader_version":"","manifest":{"format":"olvex.modpack/3","files":[)" + files + "]}}"));
  }
};

std::string branches_pack_path(int i) { return "mods/m" + std::to_string(i) + ".jar"; }

Served& branches_served() {
  static Served instance(kLibraries, kPackFiles, branches_pack_path);
  return instance;
}

Served& compare_served() {
  static Served instance(1, g_files, compare_pack_path);
  return instance;
}

// One fresh home with a running launcher.
class Run {
 public:
  explicit Run(Served& served) : served_(served) {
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
    options.env = served_.services.env(tmp_.path());
    options.env["XDG_DATA_HOME"] = data_home.string();
    host_.emplace(options);
  }
  ~Run() {
    host_->close_input();
    host_->wait_exit();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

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
        while (next < served_.libraries.size() &&
               fs::file_size(games_ / "libraries" / library_path(static_cast<int>(next)), ec) ==
                   served_.libraries[next].size()) {
          ++next;
        }
        if (next == served_.libraries.size()) return true;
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

  // The record the pack's install runs under, as a page registers it; false when refused.
  bool register_install(const std::string& id) {
    auto registered = host_->call("register_campus_modpack_install",
                                  json::Value::object({{"instanceId", json::Value(id)},
                                                       {"label", json::Value("Kelm Pack")},
                                                       {"optionalSelected", json::Value()}}));
    return registered.ok;
  }

  // Every 97th file of the pack as the install left it, against what was served; empty when
  // they all match.
  std::string check_pack() const {
    const fs::path folder = games_ / "versions" / "Pack";
    for (std::size_t i = 0; i < served_.pack_paths.size(); i += 97) {
      std::ifstream in(folder / served_.pack_paths[i], std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      if (test::sha1_hex(bytes) != served_.pack_sha1s[i]) return "wrong bytes in " + served_.pack_paths[i];
    }
    return "";
  }

  std::string err_text() const { return host_->err_text(); }

  // Ends the launcher and writes to standard error where the install's time went: its log's
  // stage starts and fetch summary, as "stages <line>" lines.
  void print_stages() {
    host_->close_input();
    host_->wait_exit();
    std::istringstream logs(host_->home().launcher_logs());
    for (std::string line; std::getline(logs, line);) {
      if (line.find("modpack progress:") != std::string::npos || line.find("fetch") != std::string::npos ||
          line.find("modpack install") != std::string::npos) {
        std::fprintf(stderr, "stages %.300s\n", line.c_str());
      }
    }
  }

 private:
  Served& served_;
  test::TempDir tmp_;
  fs::path games_;
  json::Value directory_;
  std::optional<test::HostDriver> host_;
};

double since_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CampusInstallBesideItsBranches(benchmark::State& state) {
  Served& served = branches_served();
  std::vector<double> client, install, whole, ratio;
  for (auto _ : state) {
    double client_ms = 0;
    double install_ms = 0;
    double whole_ms = 0;
    {
      Run run(served);
      const auto start = std::chrono::steady_clock::now();
      const std::string id = run.create();
      if (id.empty() || !run.wait_client()) return state.SkipWithError(("client branch failed: " + run.err_text()).c_str());
      client_ms = since_ms(start);
      const auto begin = std::chrono::steady_clock::now();
      if (!run.install(id)) return state.SkipWithError(("install branch failed: " + run.err_text()).c_str());
      install_ms = since_ms(begin);
    }
    {
      Run run(served);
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

// curl fetching the pack's files into `out` under the same paths, then `sync`; none when curl
// failed or a file differs.
std::optional<double> curl_then_sync(Served& served, const fs::path& out) {
  fs::remove_all(out);
  const fs::path config = g_dir / "curl.conf";
  {
    std::ofstream conf(config);
    for (std::size_t i = 0; i < served.pack_urls.size(); ++i) {
      conf << "url = \"" << served.pack_urls[i] << "\"\noutput = \"" << (out / served.pack_paths[i]).string() << "\"\n";
    }
  }
  const fs::path ca = served.services.ca().write_certificate(g_dir / "ca.pem");
  const std::string storage = std::string(test::kStorageHost) + ":443:127.0.0.1:" +
                              std::to_string(served.services.storage().port());
  const std::vector<std::string> command = {
      "curl", "-s", "--no-progress-meter", "--fail", "--create-dirs", "--parallel", "--parallel-max",
      std::to_string(std::max(1u, std::thread::hardware_concurrency())), "--cacert", ca.string(), "--connect-to",
      storage, "-K", config.string()};
  ::sync();
  std::optional<bench::ToolRun> run;
  const double ms = bench::timed_ms([&] {
    run = bench::run_tool(command);
    ::sync();
  });
  bool same = run && run->exit_code == 0;
  for (std::size_t i = 0; same && i < served.pack_paths.size(); i += 97) {
    std::ifstream in(out / served.pack_paths[i], std::ios::binary);
    same = test::sha1_hex(std::string(std::istreambuf_iterator<char>(in), {})) == served.pack_sha1s[i];
  }
  fs::remove_all(out);
  fs::remove(config);
  if (!same) return std::nullopt;
  return ms;
}

void BM_CampusInstallAgainstCurl(benchmark::State& state) {
  Served& served = compare_served();
  std::vector<double> ours_all, curl_all;
  int round = 0;
  for (auto _ : state) {
    // Manual time: the home, the host's start, the client and the registration are not counted.
    Run run(served);
    const std::string id = run.create();
    if (id.empty() || !run.wait_client() || !run.register_install(id)) {
      return state.SkipWithError(("the instance was not made ready: " + run.err_text()).c_str());
    }
    const bool curl_first = (round++ % 2) == 1;
    std::optional<double> curl;
    if (curl_first) curl = curl_then_sync(served, g_dir / "curl");
    ::sync();
    bool installed = false;
    const double ours = bench::timed_ms([&] { installed = run.install(id); });
    if (!curl_first) curl = curl_then_sync(served, g_dir / "curl");
    if (!installed) return state.SkipWithError(("the install failed: " + run.err_text()).c_str());
    if (const std::string wrong = run.check_pack(); !wrong.empty()) return state.SkipWithError(wrong.c_str());
    if (!curl) return state.SkipWithError("curl failed");
    bench::print_round("campus", ours, *curl);
    run.print_stages();
    ours_all.push_back(ours);
    curl_all.push_back(*curl);
    state.SetIterationTime(ours / 1e3);
  }
  state.counters["files"] = g_files;
  state.counters["ours_ms"] = median(ours_all);
  state.counters["curl_sync_ms"] = median(curl_all);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) {
      g_files = std::max(1, std::atoi(argv[i] + 8));
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      g_dir = argv[i] + 6;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (g_dir.empty()) g_dir = fs::temp_directory_path();
  g_dir /= "olvex-campus-install-bench-" + std::to_string(::getpid());
  fs::create_directories(g_dir);
  // The launcher's homes (the test folders) go to the same disk as curl's output.
  ::setenv("TMPDIR", g_dir.c_str(), 1);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RegisterBenchmark("BM_CampusInstallAgainstCurl", &BM_CampusInstallAgainstCurl)
      ->UseManualTime()
      ->Iterations(g_rounds)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(g_dir, ignored);
  return 0;
}
