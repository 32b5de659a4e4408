// Staging a 100 MiB launcher update (copied beside the executable, hashed while copied, made
// executable, flushed and renamed into place) beside `sha256sum` plus `cp` on the same file, in
// alternating rounds of the same run (goal: within 1.3 times their summed time). The reference
// leaves its copy in the page cache; ours reaches the disk, so a second reference adds `sync`.

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "launcher_update/update_staging.hpp"
#include "support/timing.hpp"
#include "support/tool_run.hpp"
#include "utils/sha256.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = olvex::bench;

// 104,857,600 bytes. It must stay a multiple of 8, because the fill loop in setup() copies whole
// 8-byte words and does not shorten the last one.
constexpr std::size_t kUpdateSize = std::size_t{100} << 20;

struct Setup {
  fs::path dir;
  fs::path download;
  std::string digest;
};

// Creates the download on the first call and returns the same object afterwards; main uses it once
// more to find the folder to delete.
Setup& setup() {
  static Setup s = [] {
    Setup made;
    made.dir = fs::temp_directory_path() / ("olvex-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(made.dir / "portable");
    made.download = made.dir / "olvex-99.0.0-linux-x86_64";
    std::mt19937_64 random(11);
    std::string bytes(kUpdateSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(made.download, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    made.digest = olvex::utils::sha256_hex(bytes);
    return made;
  }();
  return s;
}

// Runs the commands one after another and adds up their times. The first one that cannot run or
// exits non-zero ends the sum with -1, which no real time can equal.
double tools_ms(const std::vector<std::vector<std::string>>& commands) {
  double ms = 0;
  for (const auto& args : commands) {
    auto run = bench::run_tool(args);
    if (!run || run->exit_code != 0) return -1;
    ms += run->ms;
  }
  return ms;
}

// One entry per round in each, kept at file scope because main takes the medians after the
// benchmarks have finished.
std::vector<double> g_ours, g_tools, g_tools_sync;

void BM_StageBesideSha256sumAndCp(benchmark::State& state) {
  Setup& s = setup();
  const fs::path target = s.dir / "portable" / "olvex.olvex-update-new";
  const std::string copy = (s.dir / "portable" / "cp-copy").string();
  for (auto _ : state) {
    // Removed outside the timed call, so each round stages to a name that does not exist yet.
    fs::remove(target);
    bool ok = false;
    const double ours = bench::timed_ms([&] { ok = static_cast<bool>(olvex::launcher_update::stage_update_file(s.download, target, s.digest)); });
    if (!ok) state.SkipWithError("staging failed");
    fs::remove(copy);
    const double tools = tools_ms({{"sha256sum", s.download.string()}, {"cp", s.download.string(), copy}});
    // The second reference also has to create its copy anew instead of overwriting the one just
    // made.
    fs::remove(copy);
    // sync with a file argument flushes that file, so this sum includes the way to the disk.
    const double tools_sync =
        tools_ms({{"sha256sum", s.download.string()}, {"cp", s.download.string(), copy}, {"sync", copy}});
    if (tools < 0 || tools_sync < 0) state.SkipWithError("a reference tool failed");
    g_ours.push_back(ours);
    g_tools.push_back(tools);
    g_tools_sync.push_back(tools_sync);
    bench::print_round("stage-update", ours, tools);
    // SetIterationTime takes seconds: 250 ms becomes 0.25.
    state.SetIterationTime(ours / 1000.0);
  }
}
BENCHMARK(BM_StageBesideSha256sumAndCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN() because the summary needs the medians after the run and
// the folder must be deleted at the end.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double ours = bench::median(g_ours);
  const double tools = bench::median(g_tools);
  const double tools_sync = bench::median(g_tools_sync);
  // Guards the divisions and leaves the summary out when there are no usable times. With 260 ms
  // against 200 ms it prints 1.30 times, right at the goal.
  if (ours > 0 && tools > 0) {
    std::printf("staging a 100 MiB update: %.0f ms; sha256sum + cp %.0f ms: %.2f times (goal 1.3); "
                "with sync %.0f ms: %.2f times\n",
                ours, tools, ours / tools, tools_sync, ours / tools_sync);
  }
  fs::remove_all(setup().dir);
  benchmark::Shutdown();
  return 0;
}
