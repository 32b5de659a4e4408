// A cold update plan over an instance of 300 jars (2 GiB in all, in /dev/shm) against sha1sum
// over the same files, in the same run: each iteration times sha1sum and the plan back to back,
// so a busy machine slows both alike. The counter speed_over_sha1sum is their ratio (goal: at
// least 0.9). OLVEX_PLAN_BENCH_MIB sets the total size for a quick run (for example 256).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/plan.hpp"
#include "runtime/runtime.hpp"
#include "support/random_tree.hpp"
#include "support/tool_run.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
using Clock = std::chrono::steady_clock;

constexpr int kJars = 300;

std::uint64_t total_bytes() {
  std::uint64_t mib = 2048;
  if (const char* text = std::getenv("OLVEX_PLAN_BENCH_MIB")) {
    const long long asked = std::atoll(text);
    if (asked > 0) mib = static_cast<std::uint64_t>(asked);
  }
  return mib << 20;
}

// An instance whose baseline matches its disk, and a release that changes every tenth jar.
class Instance {
 public:
  Instance() {
    const std::uint64_t per_jar = total_bytes() / kJars;
    for (int i = 0; i < kJars; ++i) {
      const std::string path = "mods/mod-" + std::to_string(i) + ".jar";
      const std::string_view bytes = tree_.write_random(path, per_jar / 8 * 8);
      olvex::utils::Sha1Stream digest;
      digest.update(bytes);
      const mu::FileKey key{digest.finish_hex(), bytes.size()};
      baseline_.files.push_back(mu::BaselineFile{path, key.sha1, key.size, false, mu::BaselineFileState::Managed});
      mu::FileKey shipped = key;
      if (i % 10 == 0) shipped.sha1 = std::string(40, 'f');
      target_.files.push_back(mu::StoredRemoteFile{path, shipped, {}, false, false});
      files_.push_back((tree_.root() / path).string());
    }
    target_.rules_manifest = true;
  }
  const fs::path& root() const { return tree_.root(); }
  const mu::ModpackBaseline& baseline() const { return baseline_; }
  const mu::StoredRemoteModpack& target() const { return target_; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  olvex::bench::RandomTree tree_{"olvex-plan-bench"};
  mu::ModpackBaseline baseline_;
  mu::StoredRemoteModpack target_;
  std::vector<std::string> files_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of `sha1sum <every jar>` in seconds, its output dropped; -1 when it did not run.
double time_sha1sum(const std::vector<std::string>& files) {
  std::vector<std::string> args{"sha1sum"};
  args.insert(args.end(), files.begin(), files.end());
  const auto run = olvex::bench::run_tool(std::move(args));
  return run && run->exit_code == 0 ? run->ms / 1e3 : -1;
}

void BM_ColdPlanAgainstSha1sum(benchmark::State& state) {
  const Instance instance;
  auto runtime = olvex::runtime::Runtime::create().value();
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const double one = time_sha1sum(instance.files());
    if (one < 0) {
      state.SkipWithError("sha1sum did not run");
      return;
    }
    reference += one;
    const auto start = Clock::now();
    auto built = runtime->block_on(mu::build_update_plan(instance.root(), instance.baseline(), instance.target()));
    const double elapsed = seconds_since(start);
    if (!built || !*built) {
      state.SkipWithError("the plan failed");
      return;
    }
    benchmark::DoNotOptimize(built->value().changes.data());
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double mib = static_cast<double>(total_bytes()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["ours_mib_per_s"] = mib / ours;
  state.counters["sha1sum_mib_per_s"] = mib / reference;
  state.counters["speed_over_sha1sum"] = reference / ours;
}
BENCHMARK(BM_ColdPlanAgainstSha1sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
