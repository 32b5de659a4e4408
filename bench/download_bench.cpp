// The download engine against the curl command line, on the same files from the same loopback
// server in the same run: one large file (resume possible, SHA-1 checked) and many small ones
// (4 to 16 KiB, 8 and then 64 at a time, curl with the same --parallel-max, both on keep-alive
// connections), and the listing of a remote ZIP archive of 50,000 entries over range requests.
// The small files run twice on the launcher's side: as bare engine downloads, and as one task
// group through the task system (descriptor files, events, the monitor loop), which is what a
// user waits for. The bare HTTP client fetching the small files into memory is measured too, as
// the ceiling the engine builds on. The ratios are printed at the end.
//
// Memory: the file server runs in a process of its own (forked before any thread), so this
// process holds only the launcher's side. The task group's `group_peak_rss_mib` is this
// process's peak resident size while the group ran (reset through /proc/self/clear_refs before
// it), `group_growth_mib` that peak over the resident size before it; curl's `peak_rss_mib` is
// the peak of that benchmark's own curl processes. For the group's figure alone, run it alone:
// --benchmark_filter=TaskGroup --parallel=8 (or 64). `workers` is how many runtime workers the
// group's runs had (one per processor the process may run on, at most): the group's peak grows
// with it, by an allocator arena per worker.
//
//   build/dev/bench/bench_download_bench --size_mb=1024 --small=4000 [--parallel=16] [--dir=/var/tmp/x]
//
// The files go to --dir, by default a folder on the machine's disk (/var/tmp), not tmpfs: the
// cost of creating and renaming files in one folder is what the small files measure.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include <condition_variable>

#include "runtime/runtime.hpp"
#include "support/loopback_file_server_process.hpp"
#include "support/tool_run.hpp"
#include "runtime/semaphore.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "tasks/download/http_range_source.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "support/side_times.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace olvex;
namespace net = olvex::tasks::net;

std::size_t g_size = std::size_t{1024} << 20;
std::size_t g_small_count = 4000;
// The small files are 4 to 16 KiB, spread over that range by their number, as a game version's
// asset objects are.
std::size_t small_size(std::size_t i) { return 4096 + (i * 2741) % (12 * 1024 + 1); }
// Transfers at once for the small files: 8 and 64 unless --parallel names one.
std::vector<std::size_t> g_parallel = {8, 64};
constexpr std::size_t kZipEntries = 50'000;
fs::path g_dir = "/var/tmp/olvex-download-bench";

// Total seconds and iterations per measurement, for the ratios printed at the end.
olvex::bench::SideTimes g_times;

void record(benchmark::State& state, const std::string& name, double seconds) {
  g_times.record(state, name, seconds);
}

double peak_rss_mib(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
double status_mib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  }
  return 0;
}

// Lowers the process's peak resident size to what it holds now, so that the peak read
// afterwards belongs to what ran in between (Linux 4.0 and later).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What earlier steps left unwritten (the served files, the last round's removed files) goes to
// the disk before a clock starts: a group's sync before Completed then pays for the group's own
// files, not for the set-up's, and curl's and the engine's rounds start from the same disk.
void settle_disk() { ::sync(); }

fs::path served() { return g_dir / "served"; }
fs::path out_dir() { return g_dir / "out"; }
std::string small_name(std::size_t i) { return "small/" + std::to_string(i) + ".bin"; }

// Files differ by a seed byte at their start, so no two have the same SHA-1.
void write_bytes(const fs::path& path, std::size_t size, unsigned seed) {
  static const std::string block = [] {
    std::string b(1 << 20, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 + (i >> 9));
    return b;
  }();
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string stamp = std::to_string(seed) + ":";
  out << stamp;
  for (std::size_t written = stamp.size(); written < size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

// An archive of empty stored entries: only its directory matters for the listing.
void write_zip(const fs::path& path, std::size_t entries) {
  std::string body;
  std::string directory;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string name = "overrides/config/file-" + std::to_string(i) + ".toml";
    const auto offset = static_cast<std::uint32_t>(body.size());
    body += "PK\x03\x04";
    put_u16(body, 20);
    put_u16(body, 0x0800);
    put_u16(body, 0);
    put_u32(body, 0);
    put_u32(body, 0);
    put_u32(body, 0);
    put_u32(body, 0);
    put_u16(body, static_cast<std::uint16_t>(name.size()));
    put_u16(body, 0);
    body += name;
    directory += "PK\x01\x02";
    put_u16(directory, 0x031E);
    put_u16(directory, 20);
    put_u16(directory, 0x0800);
    put_u16(directory, 0);
    put_u32(directory, 0);
    put_u32(directory, 0);
    put_u32(directory, 0);
    put_u32(directory, 0);
    put_u16(directory, static_cast<std::uint16_t>(name.size()));
    put_u32(directory, 0);  // extra field and comment lengths
    put_u32(directory, 0);  // disk number and internal attributes
    put_u32(directory, 0100644u << 16);
    put_u32(directory, offset);
    directory += name;
  }
  std::string end = "PK\x05\x06";
  put_u32(end, 0);
  put_u16(end, static_cast<std::uint16_t>(entries));
  put_u16(end, static_cast<std::uint16_t>(entries));
  put_u32(end, static_cast<std::uint32_t>(directory.size()));
  put_u32(end, static_cast<std::uint32_t>(body.size()));
  put_u16(end, 0);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body << directory << end;
}

using FileServer = olvex::bench::LoopbackFileServerProcess;
// One server for the whole run, in a process of its own, started before any thread.
std::unique_ptr<FileServer> g_server;

// What the engine needs of the task system, and nothing more: no descriptor files, no events.
class QuietHost final : public tasks::TaskHost {
 public:
  utils::Result<void, std::string> emit_to_main(std::string_view, json::Value) override { return utils::ok; }
  utils::Result<tasks::TaskSettings, std::string> settings() override { return tasks::TaskSettings{}; }
  const runtime::Clock& clock() override { return runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return runtime::real_sleeper(); }
  std::uint64_t unix_time_ms() override { return 0; }
};

struct Engine {
  Engine() {
    runtime = runtime::Runtime::create().value();
    net::ClientOptions plain;
    plain.routing = net::Routing{};
    plain.read_timeout = std::chrono::seconds(30);
    net::ClientOptions no_redirect = plain;
    no_redirect.follow_redirects = false;
    clients.emplace(net::HttpClient::build(runtime->executor(), plain).value(),
                    net::HttpClient::build(runtime->executor(), no_redirect).value());
    options = std::make_shared<const tasks::download::EngineOptions>(
        *clients, [] { return net::SourcePriority{net::SourceType::Official}; }, runtime::real_sleeper());
  }
  ~Engine() {
    options.reset();
    clients.reset();
    runtime->shutdown();
  }

  // One download of `url` to `dest`, checked against `sha1`.
  tasks::DownloadOperation download(const std::string& url, const fs::path& dest, const std::string& sha1) {
    net::DownloadParam param;
    param.src = utils::url::Url::parse(url).value();
    param.dest = dest;
    param.sha1 = sha1;
    tasks::PDownloadTask task = tasks::create_download_task_handle(host, id++, std::nullopt, tasks::DownloadParam(param));
    auto handle = std::make_shared<tasks::TaskHandleCell>(std::move(task.handle));
    return tasks::download::run_download(options, std::move(param), task.destination, std::move(handle), std::nullopt);
  }

  std::unique_ptr<runtime::Runtime> runtime;
  std::optional<tasks::download::DownloadClients> clients;
  std::shared_ptr<const tasks::download::EngineOptions> options;
  std::shared_ptr<QuietHost> host = std::make_shared<QuietHost>();
  std::uint32_t id = 0;
};

std::string sha1_of(const fs::path& path) { return olvex::tasks::net::file_sha1_hex(path).value(); }

void BM_CurlLargeFile(benchmark::State& state) {
  const FileServer& server = *g_server;
  const fs::path out = out_dir() / "curl-large.bin";
  double peak = 0;
  for (auto _ : state) {
    fs::remove(out);
    const auto start = std::chrono::steady_clock::now();
    auto run = bench::run_tool({"curl", "-s", "-o", out.string(), server.url("large.bin")});
    if (!run || run->exit_code != 0) state.SkipWithError("curl failed");
    record(state, "curl large", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (run) peak = std::max(peak, run->peak_rss_mib);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
  state.counters["peak_rss_mib"] = peak;
  fs::remove(out);
}

void BM_EngineLargeFile(benchmark::State& state) {
  const FileServer& server = *g_server;
  Engine engine;
  const std::string sha1 = sha1_of(served() / "large.bin");
  const fs::path out = out_dir() / "engine-large.bin";
  for (auto _ : state) {
    fs::remove(out);
    const auto start = std::chrono::steady_clock::now();
    auto done = engine.runtime->block_on(engine.download(server.url("large.bin"), out, sha1));
    if (!done || !*done) state.SkipWithError("download failed");
    record(state, "engine large", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_size));
  fs::remove(out);
}

void BM_CurlSmallFiles(benchmark::State& state) {
  const FileServer& server = *g_server;
  const fs::path config = g_dir / "curl-small.conf";
  {
    std::ofstream out(config);
    for (std::size_t i = 0; i < g_small_count; ++i) {
      out << "url = \"" << server.url(small_name(i)) << "\"\noutput = \"" << (out_dir() / "curl" / small_name(i)).string()
          << "\"\n";
    }
  }
  const std::vector<std::string> command = {"curl", "-s", "--no-progress-meter", "--create-dirs", "--parallel",
                                            "--parallel-max", std::to_string(state.range(0)), "-K", config.string()};
  double peak = 0;
  for (auto _ : state) {
    fs::remove_all(out_dir() / "curl");
    settle_disk();
    const auto start = std::chrono::steady_clock::now();
    auto run = bench::run_tool(command);
    if (!run || run->exit_code != 0) state.SkipWithError("curl failed");
    record(state, "curl small " + std::to_string(state.range(0)), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (run) peak = std::max(peak, run->peak_rss_mib);
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_small_count), benchmark::Counter::kIsIterationInvariantRate);
  // The peak of this benchmark's own curl processes (each read through wait4). It used to be
  // RUSAGE_CHILDREN, the largest child of the run so far, which after the large file was that
  // file's curl.
  state.counters["peak_rss_mib"] = peak;
  fs::remove_all(out_dir() / "curl");
}

asio::awaitable<bool> download_all(Engine& engine, const FileServer& server, const std::vector<std::string>& sha1s,
                                   std::size_t at_once) {
  auto permits = runtime::Semaphore::create(at_once).value();
  std::vector<runtime::JoinHandle<bool>> running;
  running.reserve(g_small_count);
  for (std::size_t i = 0; i < g_small_count; ++i) {
    auto permit = co_await permits->acquire();
    auto one = [&engine, &server, &sha1s, i, held = std::make_shared<runtime::SemaphorePermit>(
                                                std::move(permit).value())]() -> asio::awaitable<bool> {
      auto done = co_await engine.download(server.url(small_name(i)), out_dir() / "engine" / small_name(i), sha1s[i]);
      co_return static_cast<bool>(done);
    };
    running.push_back(engine.runtime->spawn(std::move(one)));
  }
  bool all = true;
  for (auto& handle : running) {
    auto joined = co_await std::move(handle).join();
    all = all && joined && *joined;
  }
  co_return all;
}

void BM_EngineSmallFiles(benchmark::State& state) {
  const FileServer& server = *g_server;
  Engine engine;
  std::vector<std::string> sha1s;
  for (std::size_t i = 0; i < g_small_count; ++i) sha1s.push_back(sha1_of(served() / small_name(i)));
  for (auto _ : state) {
    fs::remove_all(out_dir() / "engine");
    settle_disk();
    const auto start = std::chrono::steady_clock::now();
    auto done = engine.runtime->block_on(download_all(engine, server, sha1s, static_cast<std::size_t>(state.range(0))));
    if (!done || !*done) state.SkipWithError("a download failed");
    record(state, "engine small " + std::to_string(state.range(0)), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_small_count), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(out_dir() / "engine");
}

// What the task system needs of the application when a whole group runs: descriptors in the
// download cache folder, every event serialised as the shell would, and the group's end.
class GroupHost final : public tasks::TaskHost {
 public:
  GroupHost(fs::path cache, std::uint64_t permits) {
    settings_.download_cache_dir = std::move(cache);
    settings_.transmission.auto_concurrent = false;
    settings_.transmission.concurrent_count = permits;
  }
  utils::Result<void, std::string> emit_to_main(std::string_view event, json::Value payload) override {
    const std::string text = json::to_compact_string(payload);
    events_.fetch_add(1, std::memory_order_relaxed);
    if (event == "task:group-update" && text.find("\"Completed\"") != std::string::npos) {
      std::lock_guard lock(mutex_);
      completed_ = true;
      done_.notify_all();
    }
    return utils::ok;
  }
  utils::Result<tasks::TaskSettings, std::string> settings() override { return settings_; }
  const runtime::Clock& clock() override { return runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return runtime::real_sleeper(); }
  std::uint64_t unix_time_ms() override { return 0; }

  bool wait_completed(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return completed_; });
  }
  std::uint64_t events() const { return events_.load(); }

 private:
  tasks::TaskSettings settings_;
  std::atomic<std::uint64_t> events_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  bool completed_ = false;
};

// The small files as one task group, the way a game version's assets are fetched: scheduled
// through the task system, run by its monitor loop under a download concurrency of `at_once`,
// each with its descriptor file and its events, into a folder on --dir.
void BM_TaskGroupSmallFiles(benchmark::State& state) {
  const FileServer& server = *g_server;
  Engine engine;
  const auto at_once = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::string> sha1s;
  for (std::size_t i = 0; i < g_small_count; ++i) sha1s.push_back(sha1_of(served() / small_name(i)));
  // The parameters as the command has them once it read the page's request, handed over whole.
  auto group_params = [&] {
    std::vector<tasks::PTaskParam> params;
    params.reserve(g_small_count);
    for (std::size_t i = 0; i < g_small_count; ++i) {
      net::DownloadParam param;
      param.src = utils::url::Url::parse(server.url(small_name(i))).value();
      param.dest = out_dir() / "group" / small_name(i);
      param.sha1 = sha1s[i];
      params.push_back(tasks::PTaskParam::of(tasks::DownloadParam(std::move(param))));
    }
    return params;
  };
  std::uint64_t events = 0;
  // What the group itself adds: the resident size before it and its own peak, apart from
  // whatever ran earlier in this process (the large file, the other benchmarks), whose freed
  // memory goes back to the system first.
  ::malloc_trim(0);
  const double resident_before = status_mib("VmRSS");
  reset_peak_rss();
  for (auto _ : state) {
    fs::remove_all(out_dir() / "group");
    fs::remove_all(g_dir / "cache");
    fs::create_directories(g_dir / "cache");
    settle_disk();
    auto host = std::make_shared<GroupHost>(g_dir / "cache", at_once);
    tasks::download::EngineOptions options(*engine.clients, [] { return net::SourcePriority{net::SourceType::Official}; },
                                           runtime::real_sleeper());
    auto runner = std::make_shared<tasks::download::EngineDownloadRunner>(std::move(options));
    auto monitor = std::make_unique<tasks::TaskMonitor>(host, runner, *engine.runtime);
    auto loop = engine.runtime->spawn(tasks::task_monitor_loop(*monitor));
    std::vector<tasks::PTaskParam> params = group_params();
    const auto start = std::chrono::steady_clock::now();
    // The answer goes to the page that asked and is dropped, as the command does with it.
    const bool scheduled =
        static_cast<bool>(tasks::schedule_task_group(*monitor, "bench-assets", std::move(params), false));
    if (!scheduled || !host->wait_completed(std::chrono::seconds(600))) state.SkipWithError("the group did not complete");
    record(state, "group small " + std::to_string(at_once),
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    loop.abort();
    (void)std::move(loop).wait();
    engine.runtime->wait_until_idle();
    monitor.reset();
    events += host->events();
  }
  for (std::size_t i = 0; i < g_small_count; i += 97) {
    if (sha1_of(out_dir() / "group" / small_name(i)) != sha1_of(served() / small_name(i))) {
      state.SkipWithError("a file differs from the served one");
      break;
    }
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_small_count), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["events_per_file"] =
      static_cast<double>(events) / static_cast<double>(g_small_count * static_cast<std::size_t>(state.iterations()));
  const double group_peak = status_mib("VmHWM");
  // The process's peak since it started, whatever ran before the group. The file server is a
  // process of its own: until it was, these figures held its threads (one per connection, with
  // their stacks and allocator arenas) beside the launcher's.
  state.counters["peak_rss_mib"] = peak_rss_mib(RUSAGE_SELF);
  // The peak while the group ran (the process's resident size included: what a launcher doing
  // this run holds), and how far above the resident size before it that peak went.
  state.counters["group_peak_rss_mib"] = group_peak;
  state.counters["group_growth_mib"] = group_peak - resident_before;
  // Each worker thread that allocated holds an allocator arena of its own, so the peak follows
  // the number of workers the runtime started (one per processor the process may run on at most).
  state.counters["workers"] = static_cast<double>(engine.runtime->started_workers());
  fs::remove_all(out_dir() / "group");
  fs::remove_all(g_dir / "cache");
}

// The small files through the bare client into memory, as many at a time as the engine runs.
asio::awaitable<bool> fetch_all(Engine& engine, const FileServer& server, std::size_t at_once) {
  auto permits = runtime::Semaphore::create(at_once).value();
  std::vector<runtime::JoinHandle<bool>> running;
  for (std::size_t i = 0; i < g_small_count; ++i) {
    auto permit = co_await permits->acquire();
    auto one = [&engine, &server, i, held = std::make_shared<runtime::SemaphorePermit>(std::move(permit).value())]() -> asio::awaitable<bool> {
      auto request = net::Request::get(utils::url::Url::parse(server.url(small_name(i))).value());
      auto response = co_await engine.clients->plain.send(std::move(request));
      if (!response) co_return false;
      auto body = co_await response->read_all(1 << 20);
      co_return static_cast<bool>(body);
    };
    running.push_back(engine.runtime->spawn(std::move(one)));
  }
  bool all = true;
  for (auto& handle : running) {
    auto joined = co_await std::move(handle).join();
    all = all && joined && *joined;
  }
  co_return all;
}

void BM_ClientSmallFiles(benchmark::State& state) {
  const FileServer& server = *g_server;
  Engine engine;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto done = engine.runtime->block_on(fetch_all(engine, server, static_cast<std::size_t>(state.range(0))));
    if (!done || !*done) state.SkipWithError("a fetch failed");
    record(state, "client small " + std::to_string(state.range(0)), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_small_count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RemoteZipListing(benchmark::State& state) {
  const FileServer& server = *g_server;
  Engine engine;
  for (auto _ : state) {
    tasks::download::HttpRangeSource source({utils::url::Url::parse(server.url("pack.zip")).value()}, engine.clients->plain);
    const auto start = std::chrono::steady_clock::now();
    auto listed = engine.runtime->block_on(tasks::download::range_zip_central_directory(source));
    if (!listed || !*listed || (*listed)->entries.size() != kZipEntries) {
      const std::string why = !listed ? "the task was cancelled" : !*listed ? listed->error() : "wrong entry count";
      state.SkipWithError(why.c_str());
    }
    record(state, "zip listing", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(kZipEntries), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CurlLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoteZipListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--size_mb=", 10) == 0) {
      g_size = static_cast<std::size_t>(std::strtoull(argv[i] + 10, nullptr, 10)) << 20;
    } else if (std::strncmp(argv[i], "--small=", 8) == 0) {
      g_small_count = static_cast<std::size_t>(std::strtoull(argv[i] + 8, nullptr, 10));
    } else if (std::strncmp(argv[i], "--parallel=", 11) == 0) {
      g_parallel = {static_cast<std::size_t>(std::strtoull(argv[i] + 11, nullptr, 10))};
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      g_dir = argv[i] + 6;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  for (auto [name, run] : {std::pair{"BM_CurlSmallFiles", &BM_CurlSmallFiles}, std::pair{"BM_ClientSmallFiles", &BM_ClientSmallFiles},
                           std::pair{"BM_EngineSmallFiles", &BM_EngineSmallFiles},
                           std::pair{"BM_TaskGroupSmallFiles", &BM_TaskGroupSmallFiles}}) {
    auto* bench = benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    for (std::size_t at_once : g_parallel) bench->Arg(static_cast<std::int64_t>(at_once));
  }
  g_server = FileServer::start(served());
  if (!g_server) {
    std::fprintf(stderr, "the file server process could not be started\n");
    return 1;
  }
  fs::remove_all(g_dir);
  write_bytes(served() / "large.bin", g_size, 1);
  for (std::size_t i = 0; i < g_small_count; ++i) write_bytes(served() / small_name(i), small_size(i), static_cast<unsigned>(i));
  write_zip(served() / "pack.zip", kZipEntries);
  fs::create_directories(out_dir());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const long server_peak_kib = g_server->stop();
  fs::remove_all(g_dir);

  auto mean = [](const std::string& name) { return g_times.mean(name); };
  if (g_times.has("engine large") && g_times.has("curl large")) {
    std::printf("large file: the engine (SHA-1 checked) at %.0f %% of curl's throughput\n",
                100.0 * mean("curl large") / mean("engine large"));
  }
  for (std::size_t at_once : g_parallel) {
    const std::string n = " " + std::to_string(at_once);
    const std::string curl = "curl small" + n, engine = "engine small" + n, client = "client small" + n,
                      group = "group small" + n;
    if (g_times.has(group) && g_times.has(curl)) {
      std::printf("small files, %zu at once: a task group at %.0f %% of curl's files per second\n", at_once,
                  100.0 * mean(curl.c_str()) / mean(group.c_str()));
    }
    if (g_times.has(engine) && g_times.has(curl)) {
      std::printf("small files, %zu at once: the engine at %.0f %% of curl's files per second\n", at_once,
                  100.0 * mean(curl.c_str()) / mean(engine.c_str()));
    }
    if (g_times.has(client) && g_times.has(curl)) {
      std::printf("small files, %zu at once: the bare HTTP client at %.0f %% of curl's files per second\n", at_once,
                  100.0 * mean(curl.c_str()) / mean(client.c_str()));
    }
  }
  std::printf("the file server's process peaked at %.1f MiB\n", static_cast<double>(server_peak_kib) / 1024.0);
  return 0;
}
