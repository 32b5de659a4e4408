// Probing the 2,000 files of a baseline (each file's digest under its name and a look for its
// ".disabled" twin) against one sha1sum run over the same files in tmpfs, in the same run.
// Each iteration times sha1sum and ours back to back, so a busy machine slows both alike; the
// counters carry both speeds and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "instance/helpers/modpack/baseline_probes.hpp"
#include "instance/modpack_update/baseline_computation.hpp"
#include "support/random_tree.hpp"
#include "support/tool_run.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFiles = 2000;

// Mod-like sizes from 8 KiB to about 200 KiB of random bytes, 2,000 of them under mods/ and
// config/.
class PackFolder {
 public:
  PackFolder() {
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string relative = (i % 4 == 0 ? "config/c" : "mods/m") + std::to_string(i) + (i % 4 == 0 ? ".toml" : ".jar");
      const std::size_t size = 8192 + (i * 7919) % (192 * 1024);
      tree_.write_random(relative, size);
      paths_.insert(relative);
      bytes_ += size;
    }
  }
  const fs::path& root() const { return tree_.root(); }
  const std::set<std::string>& paths() const { return paths_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  olvex::bench::RandomTree tree_{"olvex-baseline-bench"};
  std::set<std::string> paths_;
  std::uint64_t bytes_ = 0;
};

const PackFolder& pack() {
  static PackFolder folder;
  return folder;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of one `sha1sum` over every file in seconds, its output dropped; -1 when it did not
// run.
double time_sha1sum(const PackFolder& folder) {
  std::vector<std::string> args{"sha1sum"};
  for (const std::string& path : folder.paths()) args.push_back((folder.root() / path).string());
  const auto run = olvex::bench::run_tool(std::move(args));
  return run && run->exit_code == 0 ? run->ms / 1e3 : -1;
}

void BM_BaselineProbesAgainstSha1sum(benchmark::State& state) {
  const PackFolder& folder = pack();
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const double one = time_sha1sum(folder);
    if (one < 0) {
      state.SkipWithError("sha1sum did not run");
      return;
    }
    reference += one;
    const auto start = Clock::now();
    auto probes = olvex::instance::helpers::modpack::probe_baseline_paths(folder.root(), folder.paths());
    const double elapsed = seconds_since(start);
    if (!probes || probes->size() != kFiles) {
      state.SkipWithError("the probes failed");
      return;
    }
    benchmark::DoNotOptimize(*probes);
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double mib = static_cast<double>(folder.bytes()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(kFiles);
  state.counters["ours_mib_per_s"] = mib / ours;
  state.counters["sha1sum_mib_per_s"] = mib / reference;
  state.counters["speed_over_sha1sum"] = reference / ours;
}
BENCHMARK(BM_BaselineProbesAgainstSha1sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The content hash of a 2,000-file baseline with a component list, from the records alone.
void BM_ContentHashOf2000Files(benchmark::State& state) {
  using namespace olvex::instance::modpack_update;
  ModpackBaseline baseline;
  baseline.loader = {olvex::instance::ModLoaderType::Fabric, "0.15.7"};
  for (std::size_t i = 0; i < kFiles; ++i) {
    baseline.files.push_back({"mods/m" + std::to_string(i) + ".jar", std::string(40, 'a'), 100000 + i, i % 10 == 0,
                              BaselineFileState::Managed});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(compute_modpack_baseline(baseline, {{"net.minecraft", "1.20.4"}, {"net.fabricmc.fabric-loader", "0.15.7"}}));
  }
}
BENCHMARK(BM_ContentHashOf2000Files)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
