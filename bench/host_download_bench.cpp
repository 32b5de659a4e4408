// Downloads as a page drives them: `olvex host` runs in a temporary home whose saved settings
// name the number of transfers at once (as a user's launcher starts), a task group is
// scheduled through its "schedule_progressive_task_group" command and the time runs from that
// request to the group's "Completed" event, in a launcher that has answered the page's first
// call. The reference is the curl command line on the same files from the same loopback file
// server (a process of its own): `curl --parallel` with the same number of transfers at once
// for the small files and curl alone for the large one, each also followed by `sync` (our
// group is Completed only once its data reached the disk). Each round runs both sides, which
// goes first alternating from round to round, each after a sync, and prints
// "round <name> <ours ms> <reference ms>" and "round <name>-sync ..." for the reference then
// `sync` (bench/compare.sh reads those lines); the launcher's peak resident size for a group is
// printed as "peak <name> <MiB>" (a fresh host each round, so the peak is that of one start-up
// and one group). Where a group's time went goes to standard error as "phases <ms from the
// request to: its answer, the first file started, the first and the last file finished,
// Completed>", from when the lines were read.
//
// The small files go to two layouts, each compared on its own: "small-<n>" into one folder,
// "assets-<n>" as the game's asset store keeps them (objects/<2 hex>/<40 hex>, 256 folders).
// --config=after sets the number of transfers through "update_launcher_config" after the start
// instead of saving it before.
//
//   build/dev/bench/bench_host_download_bench [--small=4000] [--parallel=8,64] [--size_mb=512]
//                                             [--layouts=flat,assets] [--config=saved|after]
//                                             [--rounds=3] [--dir=$TMPDIR]
//
// The served files, the launcher's home and curl's output all go to --dir (default: the
// temporary folder, so TMPDIR chooses the disk; bench/compare.sh names the data folder's).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/host_driver.hpp"
#include "support/loopback_file_server_process.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "utils/json/value.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex;

std::size_t g_small_count = 4000;
std::vector<std::size_t> g_parallel = {8, 64};
std::vector<std::string> g_layouts = {"flat", "assets"};
// The number of transfers set through the command after the start instead of saved before it.
bool g_config_after_start = false;
std::size_t g_size = std::size_t{512} << 20;
int g_rounds = 3;
fs::path g_dir;
std::unique_ptr<bench::LoopbackFileServerProcess> g_server;
// How long a group may take before the round counts as failed (--limit_s).
std::chrono::seconds g_group_limit{600};

// 4 to 16 KiB, spread by their number, as a game version's asset objects are.
std::size_t small_size(std::size_t i) { return 4096 + (i * 2741) % (12 * 1024 + 1); }
fs::path served() { return g_dir / "served"; }
std::string small_name(std::size_t i) { return "small/" + std::to_string(i) + ".bin"; }

void write_bytes(const fs::path& path, std::size_t size, unsigned seed) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : block) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t n = std::min(block.size(), size - done);
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

std::string sha1_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// "VmHWM" of a process in MiB: its peak resident size since it started; 0 when unreadable.
double peak_mib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

struct File {
  std::string name;  // on the server
  std::string sha1;
  std::string dest;  // below the destination folder
};

// The milestones of one group, from the lines the host wrote after the request went out.
void print_phases(const test::HostDriver& host, std::chrono::steady_clock::time_point sent) {
  const auto lines = host.lines();
  const auto times = host.line_times();
  auto ms = [&](std::size_t i) { return std::chrono::duration<double, std::milli>(times[i] - sent).count(); };
  double answer = -1, first_started = -1, first_done = -1, last_done = -1, completed = -1;
  for (std::size_t i = 0; i < lines.size() && i < times.size(); ++i) {
    if (times[i] < sent) continue;
    const std::string& line = lines[i];
    if (answer < 0 && line.find(R"("id":"bench")") != std::string::npos) answer = ms(i);
    if (line.find("task:progress-update") != std::string::npos) {
      if (first_started < 0 && line.find(R"("status":"Started")") != std::string::npos) first_started = ms(i);
      if (line.find(R"("status":"Completed")") != std::string::npos) {
        if (first_done < 0) first_done = ms(i);
        last_done = ms(i);
      }
    } else if (line.find("task:group-update") != std::string::npos && line.find("Completed") != std::string::npos) {
      completed = ms(i);
    }
  }
  std::fprintf(stderr, "phases answer %.0f started %.0f first %.0f last %.0f completed %.0f\n", answer, first_started,
               first_done, last_done, completed);
}

// One fresh launcher with `at_once` transfers at a time, fetching `files` into its download
// cache as one task group; answers the milliseconds from the request to "Completed" (none when
// the group failed or did not end in time) and leaves the host's peak in `peak`.
std::optional<double> host_group(const std::vector<File>& files, std::size_t at_once, double& peak) {
  // The settings a user saved, in a data folder of the round's own.
  const fs::path data_home = g_dir / "data";
  fs::remove_all(data_home);
  fs::create_directories(data_home / "Olvex");
  if (!g_config_after_start) {
    const json::Value transmission = json::Value::object(
        {{"autoConcurrent", json::Value(false)}, {"concurrentCount", json::Value(static_cast<std::int64_t>(at_once))}});
    std::ofstream(data_home / "Olvex" / "olvex.conf.json")
        << json::to_compact_string(json::Value::object({{"download", json::Value::object({{"transmission", transmission}})}}));
  }
  test::HostDriver::Options options;
  options.background_tasks = true;  // the task monitor loop is one of them
  // The driver sends every connection to a dead port unless told otherwise: the file server's
  // own address goes to it, anything else still nowhere.
  const std::string server = "127.0.0.1:" + std::to_string(g_server->port());
  options.env = {{"OLVEX_CONNECT_TO", server + ":" + server + ",::127.0.0.1:9"}, {"XDG_DATA_HOME", data_home.string()}};
  test::HostDriver host(options);
  // A page reads the settings when it loads, before a user can ask for anything: the group is
  // timed in a launcher that has answered that first call, as the campus install's comparison
  // times one that has created its instance. A first start's own work (the executable's digest,
  // the desktop entry, the token key) stays out of the group's time; the peak still holds it.
  if (auto loaded = host.call("retrieve_launcher_config"); !loaded.ok) {
    std::fprintf(stderr, "retrieve_launcher_config: %s\n", json::to_compact_string(loaded.value).c_str());
    return std::nullopt;
  }
  for (const auto& [key, value] : {std::pair{"download.transmission.autoConcurrent", std::string("false")},
                                   std::pair{"download.transmission.concurrentCount", std::to_string(at_once)}}) {
    if (!g_config_after_start) break;
    auto set = host.call("update_launcher_config", json::Value::object({{"keyPath", key}, {"value", value}}));
    if (!set.ok) {
      std::fprintf(stderr, "update_launcher_config %s: %s\n", key, json::to_compact_string(set.value).c_str());
      return std::nullopt;
    }
  }
  // The download cache: a page may name only folders of the launcher's own.
  const fs::path dest = fs::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex" / "Download" / "bench";
  // The request as a page writes it: one line of JSON, a megabyte for 4,000 files.
  std::string line = R"({"id":"bench","cmd":"schedule_progressive_task_group","args":{"taskGroup":"bench","withTimestamp":false,"params":[)";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) line += ',';
    line += R"({"taskType":"download","src":")" + g_server->url(files[i].name) + R"(","dest":")" +
            (dest / files[i].dest).string() + R"(","sha1":")" + files[i].sha1 + R"("})";
  }
  line += "]}}";
  ::sync();
  std::optional<double> ms;
  bool completed = false;
  const auto sent = std::chrono::steady_clock::now();
  const double elapsed = bench::timed_ms([&] {
    host.send_line(line);
    auto answer = host.answer(json::Value("bench"), g_group_limit);
    if (!answer || !answer->ok) {
      std::fprintf(stderr, "the group was not scheduled: %s %s\n",
                   answer ? json::to_compact_string(answer->value).c_str() : "no answer", host.err_text().c_str());
      return;
    }
    while (auto event = host.wait_event("task:group-update", g_group_limit)) {
      const json::Value* payload = event->find("payload");
      const json::Value* what = payload != nullptr ? payload->find("event") : nullptr;
      if (what == nullptr || !what->is_string()) continue;
      if (what->as_string() == "Completed") {
        completed = true;
        break;
      }
      if (what->as_string() == "Failed") break;
    }
  });
  peak = peak_mib(host.pid());
  if (completed) print_phases(host, sent);
  if (completed) {
    // A sample of the files, against what was served.
    for (std::size_t i = 0; i < files.size(); i += 97) {
      if (sha1_of(dest / files[i].dest) != files[i].sha1) {
        std::fprintf(stderr, "%s differs from the served file\n", files[i].name.c_str());
        completed = false;
        break;
      }
    }
  } else {
    const auto lines = host.lines();
    std::fprintf(stderr, "the group did not complete: %s\n", host.err_text().c_str());
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
      std::fprintf(stderr, "  %.600s\n", lines[i].c_str());
    }
  }
  if (completed) ms = elapsed;
  host.close_input();
  host.wait_exit(std::chrono::minutes(2));
  std::error_code ignored;
  fs::remove_all(data_home, ignored);
  return ms;
}

std::optional<double> curl_files(const std::vector<File>& files, std::size_t at_once, bool then_sync) {
  const fs::path out = g_dir / "curl";
  fs::remove_all(out);
  const fs::path config = g_dir / "curl.conf";
  {
    std::ofstream conf(config);
    for (const File& file : files) {
      conf << "url = \"" << g_server->url(file.name) << "\"\noutput = \"" << (out / file.dest).string() << "\"\n";
    }
  }
  std::vector<std::string> command = {"curl", "-s", "--no-progress-meter", "--create-dirs"};
  if (files.size() > 1) {
    command.insert(command.end(), {"--parallel", "--parallel-max", std::to_string(at_once)});
  }
  command.insert(command.end(), {"-K", config.string()});
  ::sync();
  std::optional<bench::ToolRun> run;
  const double ms = bench::timed_ms([&] {
    run = bench::run_tool(command);
    if (then_sync) ::sync();
  });
  fs::remove_all(out);
  if (!run || run->exit_code != 0) return std::nullopt;
  return ms;
}

// `rounds` rounds of our group and curl's run on the same files, alternating which goes first.
void compare(benchmark::State& state, const std::string& name, const std::vector<File>& files, std::size_t at_once) {
  int round = 0;
  std::vector<double> ours_all;
  std::vector<double> peaks;
  for (auto _ : state) {
    const bool curl_first = (round++ % 2) == 1;
    std::optional<double> curl;
    std::optional<double> curl_synced;
    auto reference = [&] {
      curl = curl_files(files, at_once, false);
      curl_synced = curl_files(files, at_once, true);
    };
    if (curl_first) reference();
    double peak = 0;
    const auto ours = host_group(files, at_once, peak);
    if (!curl_first) reference();
    if (!ours || !curl || !curl_synced) {
      state.SkipWithError(!ours ? "the group failed" : "curl failed");
      return;
    }
    state.SetIterationTime(*ours / 1e3);
    bench::print_round(name.c_str(), *ours, *curl);
    bench::print_round((name + "-sync").c_str(), *ours, *curl_synced);
    std::printf("peak %s %.1f\n", name.c_str(), peak);
    ours_all.push_back(*ours);
    peaks.push_back(peak);
  }
  state.counters["ours_ms"] = bench::median(ours_all);
  state.counters["peak_rss_mib"] = bench::median(peaks);
}

// Flat: one folder, the files under their served names; assets: objects/<2 hex>/<40 hex>.
std::vector<File> small_files(const std::string& layout) {
  std::vector<File> files;
  for (std::size_t i = 0; i < g_small_count; ++i) {
    const std::string sha1 = sha1_of(served() / small_name(i));
    files.push_back({small_name(i), sha1, layout == "assets" ? "objects/" + sha1.substr(0, 2) + "/" + sha1 : small_name(i)});
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  g_dir = fs::temp_directory_path() / ("olvex-host-download-bench-" + std::to_string(::getpid()));
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      g_size = static_cast<std::size_t>(std::strtoull(argv[i] + 10, nullptr, 10)) << 20;
    } else if (std::strncmp(argv[i], "--small=", 8) == 0) {
      g_small_count = static_cast<std::size_t>(std::strtoull(argv[i] + 8, nullptr, 10));
    } else if (std::strncmp(argv[i], "--parallel=", 11) == 0) {
      g_parallel.clear();
      for (const char* p = argv[i] + 11; *p != '\0';) {
        char* end = nullptr;
        g_parallel.push_back(static_cast<std::size_t>(std::strtoull(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strncmp(argv[i], "--layouts=", 10) == 0) {
      g_layouts.clear();
      for (std::string_view rest = argv[i] + 10; !rest.empty();) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        g_layouts.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
      }
    } else if (std::strcmp(argv[i], "--config=after") == 0) {
      g_config_after_start = true;
    } else if (std::strcmp(argv[i], "--config=saved") == 0) {
      g_config_after_start = false;
    } else if (std::strncmp(argv[i], "--limit_s=", 10) == 0) {
      g_group_limit = std::chrono::seconds(std::atoi(argv[i] + 10));
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      g_dir = fs::path(argv[i] + 6) / ("olvex-host-download-bench-" + std::to_string(::getpid()));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  // The server is forked before this process has any other thread.
  fs::create_directories(served());
  g_server = bench::LoopbackFileServerProcess::start(served());
  if (!g_server) {
    std::fprintf(stderr, "the file server process could not be started\n");
    return 1;
  }
  for (std::size_t i = 0; i < g_small_count; ++i) write_bytes(served() / small_name(i), small_size(i), static_cast<unsigned>(i));
  write_bytes(served() / "large.bin", g_size, 1);
  // The test driver puts the launcher's home in the temporary folder: on the same disk.
  ::setenv("TMPDIR", g_dir.c_str(), 1);
  std::map<std::string, std::vector<File>> small;
  if (g_small_count > 0) {
    for (const std::string& layout : g_layouts) small[layout] = small_files(layout);
  }
  const std::vector<File> large = {{"large.bin", sha1_of(served() / "large.bin"), "large.bin"}};
  for (const auto& [layout, files] : small) {
    for (std::size_t at_once : g_parallel) {
      const std::string name = (layout == "assets" ? "assets-" : "small-") + std::to_string(at_once);
      const std::string bench_name = (layout == "assets" ? "BM_HostAssetFiles/" : "BM_HostSmallFiles/") + std::to_string(at_once);
      benchmark::RegisterBenchmark(bench_name.c_str(), [name, at_once, &files](benchmark::State& state) {
        compare(state, name, files, at_once);
      })
          ->UseManualTime()
          ->Iterations(g_rounds)
          ->Unit(benchmark::kMillisecond);
    }
  }
  if (g_size > 0) {
    benchmark::RegisterBenchmark("BM_HostLargeFile",
                                 [&large](benchmark::State& state) { compare(state, "large", large, 1); })
        ->UseManualTime()
        ->Iterations(g_rounds)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_server->stop();
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return 0;
}
