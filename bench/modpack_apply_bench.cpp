// The apply of a community channel update that adds 2,000 small files (4 to 16 KiB, SHA-1
// checked) against `curl --parallel` fetching the same files from the same loopback HTTPS
// server in the same run. The launcher runs as `olvex host`, as the desktop pages drive it: its
// instance follows a channel line whose next version lists the files as remote downloads, the
// prepare runs before the timer starts, and the time is from the apply command to the update's
// finished event (the fetch through the update's apply host, the commit, the records). curl
// runs with as many transfers at once as the launcher's default download concurrency (one per
// hardware thread) on keep-alive connections. Each iteration lays out a fresh instance outside
// the timed region; the counters carry files per second of each, apply_over_curl, the ratio
// of their times (goal: at most 1.5), and when each stage of the apply began (from its log).
//
//   build/dev/bench/bench_modpack_apply_bench [--files=2000] [--rounds=3] [--dir=/var/tmp/olvex-apply-bench]
//
// Each round prints a line "round apply <apply ms> <curl ms>" for bench/compare.sh; which side goes
// first alternates from round to round, each after a sync.
//
// The instance and curl's output go to --dir, by default a folder on the machine's disk
// (/var/tmp), not tmpfs: creating and renaming many files is part of what is measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "support/digest.hpp"
#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "utils/json/value.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
using namespace olvex;

// The community service's address in a build that names none, and the object storage host the
// release's files are listed under; OLVEX_CONNECT_TO sends both to the one loopback server.
constexpr const char* kCommunityHost = "community.kelm.example";
constexpr const char* kStorageHost = "objects.kelm.example";
constexpr const char* kLinePath = "/api/modpacks/projects/kelm-bench/lines/1.20.1/fabric";
constexpr const char* kProjectPath = "/api/modpacks/projects/kelm-bench";
constexpr std::chrono::minutes kApplyLimit{10};

std::size_t g_files = 2000;
// Rounds of the apply and curl, alternating which goes first.
int g_rounds = 3;
fs::path g_dir = "/var/tmp/olvex-apply-bench";

// 4 to 16 KiB, spread over that range by the file's number.
std::size_t apply_bench_size(std::size_t i) { return 4096 + (i * 2741) % (12 * 1024 + 1); }
std::string apply_bench_path(std::size_t i) { return "config/bench/file-" + std::to_string(i) + ".dat"; }

std::string apply_bench_bytes(std::size_t i) {
  std::mt19937_64 random(i + 1);
  std::string bytes(apply_bench_size(i), '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string apply_bench_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void apply_bench_write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The loopback server for both sides: the channel line's two versions and every file of the
// new one, each under its SHA-1 as object storage names them.
struct ApplyBenchServer {
  ApplyBenchServer() : server(options()) {
    std::string files = R"({"path":"config/a.txt","size":6,"sha1":")" + test::sha1_hex("alpha\n") +
                        R"(","source":{"kind":"pack"}})";
    for (std::size_t i = 0; i < g_files; ++i) {
      const std::string bytes = apply_bench_bytes(i);
      const std::string sha1 = test::sha1_hex(bytes);
      std::string url = "https://";
      url.append(kStorageHost).append("/files/").append(sha1);
      files += R"(,{"path":")" + apply_bench_path(i) + R"(","size":)" + std::to_string(bytes.size()) +
               R"(,"sha1":")" + sha1 + R"(","source":{"kind":"remote","url":")" + url + R"("}})";
      server.route("/files/" + sha1, test::http::static_file(bytes));
      sha1s.push_back(sha1);
      urls.push_back(url);
    }
    server.route(kProjectPath,
                 test::http::json_reply(R"({"id":7,"slug":"kelm-bench","lines":[{"id":42,"version_number":"4.2",)"
                                        R"("game_version":"1.20.1","loader_type":"fabric"}]})"));
    server.route(kLinePath,
                 test::http::json_reply(R"({"id":42,"version_number":"4.2","game_version":"1.20.1","loader_type":"fabric",)"
                                        R"("loader_version":"0.15.11","manifest":{"format":"olvex.modpack/3","files":[)" +
                                        files + "]}}"));
    ca_file = g_dir / "ca.pem";
    ca.write_certificate(ca_file);
  }

  test::http::TestServer::Options options() {
    test::http::TestServer::Options out;
    out.ca = &ca;
    out.names = {kCommunityHost, kStorageHost};
    return out;
  }
  std::string connect_to(const char* host) const {
    return std::string(host) + ":443:127.0.0.1:" + std::to_string(server.port());
  }

  test::http::TestCertificateAuthority ca;
  test::http::TestServer server;
  fs::path ca_file;
  std::vector<std::string> sha1s;
  std::vector<std::string> urls;
};

// A fresh fixture game folder whose Fabric instance follows version 41 of the line and holds
// what that version installed; a host session that has listed it and prepared version 42.
class ApplyBenchInstance {
 public:
  ApplyBenchInstance(const ApplyBenchServer& served, const fs::path& root) : root_(root) {
    fs::remove_all(root_);
    const fs::path games = test::make_fixture_game_dir(root_ / "games");
    test::write_launcher_config(root_ / "data", {{"Fixture", games}});
    instance_ = test::fixture_version_path(games, test::kFixtureFabric);
    std::string record = apply_bench_read(instance_ / "olvexcfg.json");
    const std::string none = "\"origin\": null";
    const auto at = record.find(none);
    if (at == std::string::npos) {
      error_ = "the fixture instance has no empty origin";
      return;
    }
    record.replace(at, none.size(),
                   R"("origin": {"platform": "campus", "projectId": "kelm-bench", "versionId": "41", )"
                   R"("gameVersion": "1.20.1", "loaderType": "Fabric"})");
    apply_bench_write(instance_ / "olvexcfg.json", record);
    apply_bench_write(instance_ / "config/a.txt", "alpha\n");
    const mu::ModpackBaseline baseline = mu::refresh_baseline_files(
        {instance::OriginPlatform::Campus, "kelm-bench", "41"}, {instance::ModLoaderType::Fabric, "0.15.11"},
        {{"config/a.txt", test::sha1_hex("alpha\n"), 6, false, mu::BaselineFileState::Managed}});
    if (!mu::save_modpack_baseline(baseline, instance_)) {
      error_ = "the baseline could not be saved";
      return;
    }

    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = {{"XDG_DATA_HOME", (root_ / "data").string()},
                   {"OLVEX_CONNECT_TO",
                    served.connect_to(kCommunityHost) + "," + served.connect_to(kStorageHost) + ",::127.0.0.1:1"},
                   {"OLVEX_CA_FILE", served.ca_file.string()}};
    host_ = std::make_unique<test::HostDriver>(options);
    const auto deadline = std::chrono::steady_clock::now() + test::kHostWait;
    while (true) {
      const auto listed = host_->call("retrieve_instance_list");
      if (listed.ok && json::to_compact_string(listed.value).find(test::kFixtureFabric.id) != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "the instance was not listed: " + host_->err_text();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto plan = host_->call("prepare_modpack_update", id_args(), kApplyLimit);
    const json::Value* hash = plan.ok ? plan.value.find("planHash") : nullptr;
    if (hash == nullptr || !hash->is_string()) {
      error_ = "the prepare failed: " + json::to_compact_string(plan.value);
      return;
    }
    plan_hash_ = hash->as_string();
  }
  ~ApplyBenchInstance() {
    if (host_) {
      host_->close_input();
      (void)host_->wait_exit();
      host_.reset();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const std::string& error() const { return error_; }
  const fs::path& instance() const { return instance_; }

  // Sends the apply of the prepared plan and waits for the update's finished event; answers
  // an empty text when it applied, else what went wrong.
  std::string apply() {
    json::Value args = id_args();
    args.as_object()["planHash"] = json::Value(plan_hash_);
    args.as_object()["choices"] = json::Value::object();
    args.as_object()["optionalChoice"] = json::Value();
    const auto answered = host_->call("apply_modpack_update", args, kApplyLimit);
    const json::Value* group = answered.ok ? answered.value.find("group") : nullptr;
    if (group == nullptr || !group->is_string()) return "the apply was refused: " + json::to_compact_string(answered.value);
    while (auto event = host_->wait_event("modpack-update:finished", kApplyLimit)) {
      const json::Value* payload = event->find("payload");
      const json::Value* named = payload != nullptr ? payload->find("group") : nullptr;
      if (named == nullptr || !named->is_string() || named->as_string() != group->as_string()) continue;
      const json::Value* error = payload->find("error");
      if (error != nullptr && !error->is_null()) return "the update failed: " + json::to_compact_string(*payload);
      return "";
    }
    return "no finished event: " + host_->err_text();
  }

  // Ends the host session and answers when each stage of the apply began, in milliseconds
  // after the job's start, as its log tells them.
  std::map<std::string, double> stage_starts() {
    std::map<std::string, double> starts;
    if (!host_) return starts;
    host_->close_input();
    (void)host_->wait_exit();
    const fs::path logs = fs::path(host_->home().environment().at("XDG_STATE_HOME")) / "Olvex" / "logs";
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(logs, ignored)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const fs::path& file : files) {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // The prepare reports stages too: only those after the apply's own first line count.
    std::size_t from = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("modpack update apply: instance=") != std::string::npos) from = i;
    }
    constexpr std::string_view kStage = " stage=";
    constexpr std::string_view kElapsed = " elapsed_ms=";
    for (std::size_t i = from; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.find("modpack progress: instance=") == std::string::npos) continue;
      const auto stage = line.find(kStage);
      const auto elapsed = line.find(kElapsed);
      if (stage == std::string::npos || elapsed == std::string::npos || elapsed < stage) continue;
      const std::string name = line.substr(stage + kStage.size(), elapsed - stage - kStage.size());
      starts.emplace(name, std::strtod(line.c_str() + elapsed + kElapsed.size(), nullptr));
    }
    host_.reset();
    return starts;
  }

 private:
  static json::Value id_args() {
    return json::Value::object({{"instanceId", json::Value(std::string(test::kFixtureFabric.id))}});
  }

  fs::path root_;
  fs::path instance_;
  std::unique_ptr<test::HostDriver> host_;
  std::string plan_hash_;
  std::string error_;
};

// Every 97th file as the launcher wrote it, against what the server holds.
std::string apply_bench_check(const ApplyBenchServer& served, const fs::path& folder, bool by_path) {
  for (std::size_t i = 0; i < g_files; i += 97) {
    const fs::path file = by_path ? folder / apply_bench_path(i) : folder / std::to_string(i);
    if (test::sha1_hex(apply_bench_read(file)) != served.sha1s[i]) return "wrong bytes in " + file.string();
  }
  return "";
}

void BM_ChannelApplyAgainstCurl(benchmark::State& state) {
  fs::create_directories(g_dir);
  ApplyBenchServer served;
  const std::size_t at_once = std::max(1u, std::thread::hardware_concurrency());
  const fs::path curl_out = g_dir / "curl";
  const fs::path config = g_dir / "curl.conf";
  {
    std::ofstream out(config);
    for (std::size_t i = 0; i < g_files; ++i) {
      out << "url = \"" << served.urls[i] << "\"\noutput = \"" << (curl_out / std::to_string(i)).string() << "\"\n";
    }
  }
  const std::vector<std::string> curl = {"curl",
                                         "-s",
                                         "--no-progress-meter",
                                         "--fail",
                                         "--create-dirs",
                                         "--parallel",
                                         "--parallel-max",
                                         std::to_string(at_once),
                                         "--cacert",
                                         served.ca_file.string(),
                                         "--connect-to",
                                         served.connect_to(kStorageHost),
                                         "-K",
                                         config.string()};
  std::vector<double> applies;
  std::vector<double> curls;
  std::map<std::string, std::vector<double>> stages;
  int round = 0;
  for (auto _ : state) {
    // Manual time: the lay-out, the host's start and the prepare are not counted.
    fs::remove_all(curl_out);
    ApplyBenchInstance scene(served, g_dir / "instance");
    if (!scene.error().empty()) {
      state.SkipWithError(scene.error().c_str());
      return;
    }
    // Which side goes first alternates, and each starts from a synced disk, so that neither
    // pays for what the other or the lay-out left unwritten.
    const bool curl_first = (round++ % 2) == 1;
    std::optional<bench::ToolRun> fetched;
    auto run_curl = [&] {
      ::sync();
      fetched = bench::run_tool(curl);
    };
    if (curl_first) run_curl();
    std::string failed;
    ::sync();
    const double apply_ms = bench::timed_ms([&] { failed = scene.apply(); });
    if (!curl_first) run_curl();
    if (failed.empty()) failed = apply_bench_check(served, scene.instance(), true);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    if (!fetched || fetched->exit_code != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    failed = apply_bench_check(served, curl_out, false);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    applies.push_back(apply_ms);
    curls.push_back(fetched->ms);
    bench::print_round("apply", apply_ms, fetched->ms);
    for (const auto& [name, ms] : scene.stage_starts()) stages[name].push_back(ms);
    state.SetIterationTime(apply_ms / 1e3);
  }
  const double apply_ms = bench::median(applies);
  const double curl_ms = bench::median(curls);
  state.counters["files"] = static_cast<double>(g_files);
  state.counters["at_once"] = static_cast<double>(at_once);
  state.counters["apply_ms"] = apply_ms;
  state.counters["curl_ms"] = curl_ms;
  state.counters["apply_files_per_s"] = static_cast<double>(g_files) * 1e3 / apply_ms;
  state.counters["curl_files_per_s"] = static_cast<double>(g_files) * 1e3 / curl_ms;
  state.counters["apply_over_curl"] = apply_ms / curl_ms;
  // Where the apply's time goes: when each stage began after the job's start.
  for (const auto& [name, starts] : stages) state.counters["stage_" + name + "_ms"] = bench::median(starts);
  fs::remove_all(curl_out);
  fs::remove(config);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) {
      g_files = static_cast<std::size_t>(std::strtoull(argv[i] + 8, nullptr, 10));
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      g_dir = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RegisterBenchmark("BM_ChannelApplyAgainstCurl", &BM_ChannelApplyAgainstCurl)
      ->UseManualTime()
      ->Iterations(g_rounds)
      ->Unit(benchmark::kMillisecond);
  fs::remove_all(g_dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  return 0;
}
