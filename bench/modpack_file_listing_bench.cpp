// The export dialog's file listing (`list_modpack_files`, through its command body with the
// instance map) over a generated instance of 20,000 files, beside `find -type f` walking the
// same tree in the same run. The instance holds what a played modpack holds: mods, nested
// configuration, worlds with region files, resource packs, and excluded folders (logs, crash
// reports, the update workspace) that the listing must not enter. Each iteration runs both,
// alternating which goes first; the counters give the medians in milliseconds, "ratio" (ours
// over find's) and "budget_ms", 1.5 times find's median plus 50 ms, the goal ours should stay
// under. Both read the directory entries from the cache.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/commands/modpack_file_list_command.hpp"
#include "support/bench_app.hpp"
#include "support/timing.hpp"

namespace {

namespace fs = std::filesystem;
using olvex::bench::median;
using olvex::bench::timed_ms;
using namespace olvex;

constexpr int kFiles = 20000;
constexpr const char* kInstanceId = "bench-instance";
constexpr const char* kName = "1.20.1-Bench";

// Where the i-th generated file goes; about one in ten lies in a folder the listing skips.
std::string file_path(int i) {
  const std::string n = std::to_string(i);
  switch (i % 10) {
    case 0:
    case 1: return "mods/mod-" + n + ".jar";
    case 2:
    case 3: return "config/group" + std::to_string(i % 60) + "/sub" + std::to_string(i % 7) + "/c" + n + ".toml";
    case 4:
    case 5: return "saves/World" + std::to_string(i % 5) + "/region/r." + n + ".mca";
    case 6: return "resourcepacks/pack" + std::to_string(i % 20) + "/assets/t" + n + ".png";
    case 7: return "shaderpacks/s" + std::to_string(i % 10) + "/shaders/f" + n + ".glsl";
    case 8: return i % 20 == 8 ? "logs/old-" + n + ".log.gz" : "crash-reports/crash-" + n + ".txt";
    default: return "kubejs/scripts/d" + std::to_string(i % 40) + "/s" + n + ".js";
  }
}

struct Bench {
  fs::path root;
  fs::path instance_dir;
  std::unique_ptr<runtime::Runtime> rt = bench::bench_runtime();
  std::optional<shell::App> app;

  Bench() {
    root = fs::temp_directory_path() / ("olvex-listing-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    instance_dir = root / "games" / "versions" / kName;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path path = instance_dir / file_path(i);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << "x";
    }
    std::ofstream(instance_dir / (std::string(kName) + ".json")) << "{}";
    app.emplace(bench::bench_app(root, *rt));
    bench::manage_bench_game_directory(*app, root);
    instance::Instance record;
    record.id = kInstanceId;
    record.name = kName;
    record.version_path = instance_dir;
    auto locked = app->handle().state<instance::ManagedInstanceMap>().lock();
    if (!locked) std::abort();
    (*locked)->emplace(kInstanceId, std::move(record));
  }
  ~Bench() { fs::remove_all(root); }

  std::size_t list() {
    auto joined = rt->spawn(instance::modpack_update::commands::list_modpack_files(app->handle(), kInstanceId)).wait();
    if (!joined || !*joined) std::abort();
    return (*joined)->all.size();
  }
};

Bench& bench_state() {
  static Bench instance;
  return instance;
}

void BM_ListModpackFilesBesideFind(benchmark::State& state) {
  Bench& b = bench_state();
  const std::string command = "find '" + b.instance_dir.string() + "' -type f > /dev/null";
  std::vector<double> ours;
  std::vector<double> reference;
  std::size_t listed = 0;
  bool ours_first = true;
  for (auto _ : state) {
    auto run_ours = [&] { ours.push_back(timed_ms([&] { listed = b.list(); })); };
    auto run_find = [&] {
      reference.push_back(timed_ms([&] {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
      }));
    };
    olvex::bench::run_in_turn(ours_first, run_ours, run_find);
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.counters["ours_ms"] = median(ours);
  state.counters["find_ms"] = median(reference);
  state.counters["ratio"] = median(ours) / median(reference);
  state.counters["budget_ms"] = 1.5 * median(reference) + 50;
}
BENCHMARK(BM_ListModpackFilesBesideFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
