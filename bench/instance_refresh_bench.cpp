// The instance refresh over a game directory of 200 instances (half vanilla, a quarter Fabric, a
// quarter Forge, every one with a client jar of 512 KiB whose game version the refresh reads from
// it), in milliseconds: the first refresh (every record written), a refresh that finds nothing
// changed, one that finds one instance's version JSON rewritten, and beside them a plain walk
// that lists the folder and only stats what the refresh looks at (in each folder its client jar,
// its version JSON and its record). BM_RefreshOverStatWalk runs the three in turn and gives medians and the ratios
// to the walk, which hold when the machine's speed drifts. The reference in the same run reads
// every client jar whole; the counter "read_share" (bytes read by the process over the jars'
// total size) shows that a refresh reads far less.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"
#include "utils/atomic_file.hpp"
#include "support/bench_app.hpp"
#include "support/timing.hpp"

namespace {

namespace fs = std::filesystem;
using olvex::bench::median;
using olvex::bench::timed_ms;
using namespace olvex;

constexpr int kInstances = 200;
constexpr std::size_t kJarBytes = 512 * 1024;

std::string read_data(const std::string& relative) {
  std::ifstream in(fs::path(OLVEX_TEST_DATA_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The version JSON with its id replaced by the folder's name.
std::string with_id(const std::string& json, const std::string& id) {
  auto parsed = json::parse(json);
  if (!parsed) std::abort();
  parsed->as_object().insert_or_assign("id", json::Value(id));
  return json::to_compact_string(*parsed);
}

void write_jar(const fs::path& path, const std::string& filler) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  static const std::string version = R"({"id":"1.20.1","name":"1.20.1","world_version":3465})";
  zip_file_add(archive, "version.json", zip_source_buffer(archive, version.data(), version.size(), 0), 0);
  const zip_int64_t index =
      zip_file_add(archive, "assets/minecraft/filler.bin", zip_source_buffer(archive, filler.data(), filler.size(), 0), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  if (zip_close(archive) != 0) std::abort();
}

// Bytes the process has read through read calls so far ("rchar" of /proc/self/io).
std::uint64_t bytes_read() {
  std::ifstream in("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

struct Bench {
  std::vector<fs::path> jars;
  bench::BenchGameHome home{"refresh", kInstances, [this](const fs::path& versions, int i) { lay_instance(versions, i); }};
  const fs::path& versions = home.versions;
  runtime::Runtime* rt = home.rt.get();
  shell::App* app = &*home.app;

  // Half vanilla, a quarter Fabric, a quarter Forge, each with its client jar.
  void lay_instance(const fs::path& versions, int i) {
    static const std::string vanilla = read_data("mojang/versions/1.20.1.json");
    static const std::string fabric = read_data("loaders/fabric/fabric-loader-0.14.21-1.20.1.installer-output.json");
    static const std::string forge = read_data("loaders/forge/1.20.1-47.3.0/version.json");
    static const std::string filler = [] {
      std::string bytes(kJarBytes, '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
      return bytes;
    }();
    const std::string kind = i % 2 == 0 ? "vanilla" : (i % 4 == 1 ? "fabric" : "forge");
    const std::string name = kind + "-" + std::to_string(i);
    const fs::path folder = versions / name;
    fs::create_directories(folder);
    const std::string& json = kind == "vanilla" ? vanilla : (kind == "fabric" ? fabric : forge);
    if (!utils::write_file_atomically(folder / (name + ".json"), with_id(json, name))) std::abort();
    jars.push_back(folder / (name + ".jar"));
    write_jar(jars.back(), filler);
  }

  // A task that does nothing, spawned on the runtime and waited for from this thread, as the
  // refresh is: what reaching the runtime costs.
  void round_trip() {
    auto nothing = []() -> boost::asio::awaitable<void> { co_return; };
    if (!rt->spawn(nothing()).wait()) std::abort();
  }

  std::size_t refresh() {
    auto joined = rt->spawn(instance::helpers::refresh_instances(app->handle(), false)).wait();
    if (!joined) std::abort();
    auto map = app->handle().state<instance::ManagedInstanceMap>().lock();
    return map ? (*map)->size() : 0;
  }

  void forget_records() {
    for (const fs::path& jar : jars) fs::remove(jar.parent_path() / "olvexcfg.json");
  }

  // A refresh that writes what is missing, then, once the file system's clock has moved past
  // those writes, one that finds every folder settled: later refreshes of unchanged folders
  // stand on what that one saw.
  void settle() {
    refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    refresh();
  }

  // The first instance's version JSON written again (same bytes, a new file).
  void touch_one() {
    const fs::path json = jars.front().parent_path() / (jars.front().stem().string() + ".json");
    auto bytes = utils::read_file(json);
    if (!bytes || !utils::write_file_atomically(json, *bytes)) std::abort();
  }

  // What an unchanged refresh cannot do without: the listing and one stat of each file it
  // looks at in each folder (its client jar, its version JSON, its record).
  std::size_t stat_walk() const {
    std::size_t found = 0;
    struct stat info {};
    for (const auto& entry : fs::directory_iterator(versions)) {
      const fs::path& folder = entry.path();
      const std::string name = folder.filename().string();
      const bool complete = ::stat((folder / (name + ".jar")).c_str(), &info) == 0 &&
                            ::stat((folder / (name + ".json")).c_str(), &info) == 0 &&
                            ::stat((folder / "olvexcfg.json").c_str(), &info) == 0;
      found += complete ? 1 : 0;
    }
    return found;
  }
};

Bench& bench() {
  static Bench instance;
  return instance;
}

void report_reads(benchmark::State& state, std::uint64_t read, std::int64_t refreshes) {
  const double jar_total = static_cast<double>(kJarBytes) * kInstances * static_cast<double>(refreshes);
  state.counters["read_share"] = static_cast<double>(read) / jar_total;
  if (static_cast<double>(read) > jar_total / 4) state.SkipWithError("the refresh read whole client jars");
}

void BM_FirstRefresh(benchmark::State& state) {
  Bench& b = bench();
  std::uint64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.forget_records();
    const std::uint64_t before = bytes_read();
    state.ResumeTiming();
    if (b.refresh() != kInstances) state.SkipWithError("instances missing");
    read += bytes_read() - before;
  }
  report_reads(state, read, state.iterations());
}
BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedRefresh(benchmark::State& state) {
  Bench& b = bench();
  b.settle();
  std::uint64_t read = 0;
  for (auto _ : state) {
    const std::uint64_t before = bytes_read();
    if (b.refresh() != kInstances) state.SkipWithError("instances missing");
    read += bytes_read() - before;
  }
  report_reads(state, read, state.iterations());
}
BENCHMARK(BM_UnchangedRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneChangedRefresh(benchmark::State& state) {
  Bench& b = bench();
  b.settle();
  for (auto _ : state) {
    state.PauseTiming();
    b.touch_one();
    state.ResumeTiming();
    if (b.refresh() != kInstances) state.SkipWithError("instances missing");
  }
}
BENCHMARK(BM_OneChangedRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatOnlyWalk(benchmark::State& state) {
  Bench& b = bench();
  b.settle();
  for (auto _ : state) {
    if (b.stat_walk() != kInstances) state.SkipWithError("instances missing");
  }
}
BENCHMARK(BM_StatOnlyWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three in turn, iteration by iteration; medians in milliseconds and ratios to the walk.
void BM_RefreshOverStatWalk(benchmark::State& state) {
  Bench& b = bench();
  b.settle();
  std::vector<double> unchanged, one_changed, walk, unchanged_ratio, one_changed_ratio, round_trip;
  for (auto _ : state) {
    const double u = timed_ms([&] { b.refresh(); });
    const double w = timed_ms([&] { benchmark::DoNotOptimize(b.stat_walk()); });
    b.touch_one();
    const double c = timed_ms([&] { b.refresh(); });
    round_trip.push_back(timed_ms([&] { b.round_trip(); }));
    // The changed instance was read again just after it was written, too soon for its times to
    // be trusted; once they can be, one more refresh takes it in, so that the next round starts
    // with every instance unchanged since the last refresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    b.refresh();
    unchanged.push_back(u);
    walk.push_back(w);
    one_changed.push_back(c);
    unchanged_ratio.push_back(u / w);
    one_changed_ratio.push_back(c / w);
  }
  state.counters["unchanged_ms"] = median(unchanged);
  state.counters["one_changed_ms"] = median(one_changed);
  state.counters["stat_walk_ms"] = median(walk);
  state.counters["round_trip_ms"] = median(round_trip);
  state.counters["unchanged_over_walk"] = median(unchanged_ratio);
  state.counters["one_changed_over_walk"] = median(one_changed_ratio);
}
BENCHMARK(BM_RefreshOverStatWalk)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: every client jar read whole, as a refresh that opened them in memory would.
void BM_ReadEveryJarWhole(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    std::size_t total = 0;
    for (const fs::path& jar : b.jars) {
      auto bytes = utils::read_file(jar);
      if (!bytes) state.SkipWithError("jar unreadable");
      total += bytes ? bytes->size() : 0;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadEveryJarWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
