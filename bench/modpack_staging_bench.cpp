// Staging the files of a modpack update: many small files fetched by their download source
// into a staging folder (through a job host that downloads with the download engine, then the
// length check of each staged file), 1, 4 and 8 at once, beside curl fetching the same bytes
// from the same loopback file server in the same run with the same number of transfers at
// once. The ratio of curl's time to ours is printed at the end (the goal is at least 0.8), and
// beside it the ratio to the download engine alone through the same host.
//
//   bench_modpack_staging_bench [--small=N] [--size_kb=K] [--dir=PATH]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/apply/staging_fetch.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "support/loopback_file_server.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_host.hpp"
#include "utils/json/value.hpp"
#include "support/side_times.hpp"

namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace net = olvex::tasks::net;
namespace runtime = olvex::runtime;
namespace tasks = olvex::tasks;
namespace utils = olvex::utils;
namespace apply = olvex::instance::modpack_update::apply;
using olvex::instance::modpack_update::FileKey;
using olvex::instance::modpack_update::StoredFileSource;
using olvex::instance::modpack_update::StoredRemoteFile;

// Defaults that main may replace from the command line before the files are written or a benchmark
// runs: 2,000 files of 16 KiB are 31.25 MiB per iteration.
std::size_t g_count = 2000;
std::size_t g_size = 16 * 1024;
const std::vector<std::int64_t> kAtOnce = {1, 4, 8};
// main deletes this whole folder before and after the run, so --dir has to name one that holds
// nothing else.
fs::path g_dir = "/var/tmp/olvex-staging-bench";

olvex::bench::SideTimes g_times;

// The name, such as "curl 4" or "staging 4", is the key main uses to look up the mean for the
// closing ratios. A changed prefix has to be changed there as well.
void record(benchmark::State& state, const std::string& name, double seconds) {
  g_times.record(state, name, seconds);
}

fs::path served() { return g_dir / "served"; }
fs::path out_dir() { return g_dir / "out"; }
// One relative path per index, shared by the served folder, the URLs and both output folders, so a
// result can be matched to its source by index alone.
std::string file_name(std::size_t i) { return "mods/" + std::to_string(i) + ".jar"; }

// Files differ from their first bytes on, so no two have the same SHA-1.
void write_file(const fs::path& path, std::size_t size, std::size_t seed) {
  fs::create_directories(path.parent_path());
  std::string bytes(size, '\0');
  // Only the low byte is kept, so seeds 256 apart give the same pattern: 1 * 7 and 257 * 7 differ
  // by 1792, which is 7 * 256. The stamp written over the start is what tells such files apart.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7) ^ (i >> 7));
  const std::string stamp = std::to_string(seed) + ":";
  // Both lengths are cut to the file's size, so the stamp cannot make a very small file longer:
  // with size 2 and seed 257 only "25" is written.
  bytes.replace(0, std::min(stamp.size(), size), stamp.substr(0, size));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What the engine needs of the task system: no descriptor files, no events.
class QuietTaskHost final : public tasks::TaskHost {
 public:
  utils::Result<void, std::string> emit_to_main(std::string_view, olvex::json::Value) override { return utils::ok; }
  utils::Result<tasks::TaskSettings, std::string> settings() override { return tasks::TaskSettings{}; }
  const runtime::Clock& clock() override { return runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return runtime::real_sleeper(); }
  std::uint64_t unix_time_ms() override { return 0; }
};

// A job host whose downloads go through the download engine, as the update task's do.
class EngineHost final : public apply::ApplyHost {
 public:
  explicit EngineHost(runtime::Runtime& rt) {
    net::ClientOptions plain;
    plain.routing = net::Routing{};
    plain.read_timeout = std::chrono::seconds(30);
    // Copied after routing and timeout are set, so the two clients differ only in whether they
    // follow redirects.
    net::ClientOptions no_redirect = plain;
    no_redirect.follow_redirects = false;
    options_ = std::make_shared<const tasks::download::EngineOptions>(
        tasks::download::DownloadClients{net::HttpClient::build(rt.executor(), plain).value(),
                                         net::HttpClient::build(rt.executor(), no_redirect).value()},
        [] { return net::SourcePriority{net::SourceType::Official}; }, runtime::real_sleeper());
  }
  apply::Done ensure_not_running() override { return utils::ok; }
  std::uint32_t download_concurrency() override { return 8; }
  // Takes the parameter by value so that it lives in the coroutine's frame while the download is
  // suspended. Engine errors are turned into the error type the host interface returns.
  asio::awaitable<apply::Done> download_blob(net::DownloadParam param) override {
    // Passes a copy, because the original is moved into run_download below.
    tasks::PDownloadTask task = tasks::create_download_task_handle(host_, next_id_++, std::nullopt, tasks::DownloadParam(param));
    auto handle = std::make_shared<tasks::TaskHandleCell>(std::move(task.handle));
    auto done = co_await tasks::download::run_download(options_, std::move(param), task.destination, std::move(handle),
                                                       std::nullopt);
    if (!done) co_return utils::fail(utils::OlvexError(done.error()));
    co_return utils::ok;
  }
  asio::awaitable<apply::Done> apply_loader_change(olvex::instance::modpack_update::BaselineLoader) override {
    co_return utils::ok;
  }
  asio::awaitable<apply::Done> apply_components(const olvex::instance::modpack_update::StoredComponentPack&,
                                                fs::path) override {
    co_return utils::ok;
  }
  asio::awaitable<apply::Done> finish_client(std::string) override { co_return utils::ok; }
  void report_progress(const olvex::instance::modpack_update::JobProgress&) override {}
  bool is_cancelled() override { return false; }
  // No stop is ever asked for.
  asio::awaitable<void> cancelled() override { co_await runtime::real_sleeper().sleep(std::chrono::hours(24 * 365)); }
  apply::Done begin_commit() override { return utils::ok; }

 private:
  std::shared_ptr<const tasks::download::EngineOptions> options_;
  std::shared_ptr<QuietTaskHost> host_ = std::make_shared<QuietTaskHost>();
  // Shared by all downloads of this host, which stage_all runs concurrently, hence the atomic
  // counter for distinct task ids.
  std::atomic<std::uint32_t> next_id_{1};
};

// Needs the served files on disk, since the expected SHA-1 is computed from them. The URLs point
// at this server instance, so the list is built anew for each benchmark run and is valid only
// while that server lives.
std::vector<StoredRemoteFile> remote_files(const olvex::bench::LoopbackFileServer& server) {
  std::vector<StoredRemoteFile> files;
  files.reserve(g_count);
  for (std::size_t i = 0; i < g_count; ++i) {
    StoredRemoteFile file;
    file.path = file_name(i);
    file.key = FileKey{net::file_sha1_hex(served() / file_name(i)).value(), g_size};
    StoredFileSource::Download download;
    download.param.src = utils::url::Url::parse(server.url(file_name(i))).value();
    download.param.dest = file.path;
    file.source.value = std::move(download);
    files.push_back(std::move(file));
  }
  return files;
}

// `engine_only`: the host's download alone, without the staging fetch around it.
asio::awaitable<bool> stage_all(runtime::Runtime& rt, apply::ApplyHost& host, const std::vector<StoredRemoteFile>& files,
                                std::size_t at_once, bool engine_only = false) {
  // This semaphore is what sets the number of files in flight.
  auto permits = runtime::Semaphore::create(at_once).value();
  const apply::LocatorMap no_locators;
  std::vector<runtime::JoinHandle<bool>> running;
  running.reserve(files.size());
  for (const StoredRemoteFile& file : files) {
    // Waits for a permit before spawning: with 4 at once, the fifth file is not started until one
    // of the first four gives its permit back.
    auto permit = co_await permits->acquire();
    // The closure owns the permit, which is released when the closure is destroyed. The host, the
    // file and the empty locator map are held by reference, and they stay valid because stage_all
    // joins every task before it returns.
    auto one = [&host, &file, &no_locators, engine_only,
                held = std::make_shared<runtime::SemaphorePermit>(std::move(permit).value())]() -> asio::awaitable<bool> {
      const fs::path dest = out_dir() / "staging" / file.path;
      if (engine_only) {
        // Works on a copy, as the same file list is used again in the next iteration. The
        // destination and the hash are filled in here because the list holds only a relative path
        // and keeps the SHA-1 in the file's key.
        net::DownloadParam param = std::get<StoredFileSource::Download>(file.source.value).param;
        param.dest = dest;
        param.sha1 = file.key.sha1;
        co_return static_cast<bool>(co_await host.download_blob(std::move(param)));
      }
      auto done = co_await apply::fetch_remote_file(host, file, no_locators, dest);
      co_return static_cast<bool>(done);
    };
    running.push_back(rt.spawn(std::move(one)));
  }
  bool all = true;
  // Joins every task even after one has failed. Returning early would leave running tasks with
  // references to locals that are gone.
  for (auto& handle : running) {
    auto joined = co_await std::move(handle).join();
    all = all && joined && *joined;
  }
  co_return all;
}

void BM_CurlFiles(benchmark::State& state) {
  olvex::bench::LoopbackFileServer server(served());
  const fs::path config = g_dir / "curl.conf";
  {
    // The surrounding block closes the stream, so the whole list is on disk before curl reads it.
    std::ofstream out(config);
    for (std::size_t i = 0; i < g_count; ++i) {
      out << "url = \"" << server.url(file_name(i)) << "\"\noutput = \"" << (out_dir() / "curl" / file_name(i)).string()
          << "\"\n";
    }
  }
  const std::string command = "curl -s --no-progress-meter --create-dirs --parallel --parallel-max " +
                              std::to_string(state.range(0)) + " -K " + config.string();
  for (auto _ : state) {
    // Done before the clock starts, so each iteration writes new files and the deletion is not
    // measured.
    fs::remove_all(out_dir() / "curl");
    // The measured time includes starting the shell and the curl process, not just the transfers.
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    record(state, "curl " + std::to_string(state.range(0)),
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The count is per iteration and the library scales it by the iterations: 2,000 files in each of
  // 3 iterations taking 1.5 s together show as 4,000 files per second.
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_count), benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(out_dir() / "curl");
}

void run_staging(benchmark::State& state, bool engine_only) {
  olvex::bench::LoopbackFileServer server(served());
  auto rt = runtime::Runtime::create().value();
  {
    // The inner block destroys the host, and the HTTP clients its options hold, before the runtime
    // they were built on is shut down.
    EngineHost host(*rt);
    // Hashing all the served files happens here, outside the timed loop.
    const std::vector<StoredRemoteFile> files = remote_files(server);
    for (auto _ : state) {
      fs::remove_all(out_dir() / "staging");
      const auto start = std::chrono::steady_clock::now();
      auto done = rt->block_on(stage_all(*rt, host, files, static_cast<std::size_t>(state.range(0)), engine_only));
      if (!done || !*done) state.SkipWithError("a file was not staged");
      record(state, (engine_only ? "engine " : "staging ") + std::to_string(state.range(0)),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Hashes a sample of what the last iteration left, as each iteration clears the folder first.
    // With 2,000 files, a step of 97 checks 21 of them, from 0 to 1940.
    for (std::size_t i = 0; i < g_count; i += 97) {
      if (net::file_sha1_hex(out_dir() / "staging" / file_name(i)).value() != files[i].key.sha1) {
        state.SkipWithError("a staged file differs from the served one");
        break;
      }
    }
  }
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(g_count), benchmark::Counter::kIsIterationInvariantRate);
  rt->shutdown();
  fs::remove_all(out_dir() / "staging");
}

void BM_StagingFiles(benchmark::State& state) { run_staging(state, false); }
// The download engine alone through the same host: what the staging fetch adds is the rest.
void BM_EngineFiles(benchmark::State& state) { run_staging(state, true); }

}  // namespace

int main(int argc, char** argv) {
  // Collects what this program does not recognise, including the program name at index 0, and
  // passes it on to the benchmark library.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--small=", 8) == 0) {
      g_count = static_cast<std::size_t>(std::strtoull(argv[i] + 8, nullptr, 10));
    } else if (std::strncmp(argv[i], "--size_kb=", 10) == 0) {
      g_size = static_cast<std::size_t>(std::strtoull(argv[i] + 10, nullptr, 10)) * 1024;
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      g_dir = argv[i] + 6;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  for (auto [name, run] : {std::pair{"BM_CurlFiles", &BM_CurlFiles}, std::pair{"BM_EngineFiles", &BM_EngineFiles},
                           std::pair{"BM_StagingFiles", &BM_StagingFiles}}) {
    auto* bench = benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
    // Each of the three benchmarks runs once per entry of kAtOnce, which gives nine runs of three
    // iterations.
    for (std::int64_t at_once : kAtOnce) bench->Arg(at_once);
  }
  // Clears what an earlier run may have left. It has to follow the option parsing, which decides
  // the folder, the count and the size.
  fs::remove_all(g_dir);
  for (std::size_t i = 0; i < g_count; ++i) write_file(served() / file_name(i), g_size, i);
  fs::create_directories(out_dir());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_dir);
  auto mean = [](const std::string& name) { return g_times.mean(name); };
  for (std::int64_t at_once : kAtOnce) {
    const std::string n = " " + std::to_string(at_once);
    // Either time can be absent, for example when a benchmark filter leaves one side out, and then
    // no ratio is printed.
    if (g_times.has("staging" + n) && g_times.has("curl" + n)) {
      // Both means are seconds for the same files, so curl's time over ours is our speed relative
      // to curl's: 0.8 s against 1.0 s prints 0.80, and a value above 1 means staging was faster.
      std::printf("%zu files of %zu KiB, %lld at once: staging at %.2f times curl's files per second\n", g_count,
                  g_size / 1024, static_cast<long long>(at_once), mean("curl" + n) / mean("staging" + n));
    }
    // Shows the cost of the staging fetch itself: 0.9 s for the engine against 1.0 s for staging
    // prints 0.90, a tenth of the staging time being spent outside the engine.
    if (g_times.has("staging" + n) && g_times.has("engine" + n)) {
      std::printf("%zu files of %zu KiB, %lld at once: staging at %.2f times the bare engine's files per second\n",
                  g_count, g_size / 1024, static_cast<long long>(at_once), mean("engine" + n) / mean("staging" + n));
    }
  }
  return 0;
}
