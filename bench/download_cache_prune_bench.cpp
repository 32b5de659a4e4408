// The start-up pruning of the download cache over 10,000 files at its top level (8,000 older
// than 30 days, 2,000 fresh), in milliseconds, beside `find <dir> -maxdepth 1 -type f -mmin
// +43200 -delete` on an identical folder in the same run, the two taking turns at going first.
// BM_PruneOverFind gives the medians and their ratio (the goal: at most 2). Laying out the
// folders is not timed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/settings/download_cache.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using olvex::bench::median;
using olvex::bench::timed_ms;

constexpr int kFiles = 10'000;
constexpr int kFreshEvery = 5;  // one file in five is fresh

fs::path temp_root() {
  std::string pattern = (fs::temp_directory_path() / "olvex-prune-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void make_cache(const fs::path& dir) {
  fs::create_directories(dir);
  const std::time_t now = std::time(nullptr);
  const struct timespec stale[2] = {{now - 40 * 86'400, 0}, {now - 40 * 86'400, 0}};
  for (int i = 0; i < kFiles; ++i) {
    const fs::path path = dir / ("task-" + std::to_string(i) + ".json");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "{}", 2) != 2) std::abort();
    if (i % kFreshEvery != 0 && ::futimens(fd, stale) != 0) std::abort();
    ::close(fd);
  }
}

std::size_t count_entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

void BM_PruneOverFind(benchmark::State& state) {
  const fs::path root = temp_root();
  std::vector<double> ours, reference, ratio;
  bool ours_first = true;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(root / "ours");
    fs::remove_all(root / "find");
    make_cache(root / "ours");
    make_cache(root / "find");
    state.ResumeTiming();
    double o = 0;
    double r = 0;
    const auto run_ours = [&] {
      o = timed_ms([&] {
        const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        benchmark::DoNotOptimize(olvex::lib::settings::prune_download_cache(root / "ours", started));
      });
    };
    const auto run_find = [&] {
      auto run = olvex::bench::run_tool(
          {"find", (root / "find").string(), "-maxdepth", "1", "-type", "f", "-mmin", "+43200", "-delete"});
      if (!run || run->exit_code != 0) state.SkipWithError("find failed");
      r = run ? run->ms : 0;
    };
    olvex::bench::run_in_turn(ours_first, run_ours, run_find);
    const std::size_t left = kFiles / kFreshEvery;
    if (count_entries(root / "ours") != left || count_entries(root / "find") != left) {
      state.SkipWithError("the two passes left different folders");
    }
    ours.push_back(o);
    reference.push_back(r);
    ratio.push_back(r > 0 ? o / r : 0);
  }
  state.counters["prune_ms"] = median(ours);
  state.counters["find_ms"] = median(reference);
  state.counters["prune_over_find"] = median(ratio);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_PruneOverFind)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
