// A repeated update preparation of an unchanged instance of 2,000 managed files (the plan cache
// answers) against sha1sum over the same files, in the same run: each iteration times sha1sum
// and the prepare command back to back, so a busy machine slows both alike. The counter
// speed_over_sha1sum is their ratio; the preparation only looks at the files' metadata, so it
// should stay well above 1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/models/instance_map.hpp"
#include "instance/modpack_update/commands/prepare_command.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/sources/platform_update.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"
#include "support/bench_app.hpp"
#include "support/random_tree.hpp"
#include "support/tool_run.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
using Clock = std::chrono::steady_clock;

// Together with kFileBytes this sets the load of the reference: 2,000 files of 16,384 bytes, so
// each sha1sum run hashes 32,768,000 bytes.
constexpr int kManagedFiles = 2000;
constexpr std::size_t kFileBytes = 16 * 1024;
constexpr const char* kInstanceId = "6f0c1d2e-3b4a-4c5d-8e9f-0a1b2c3d4e5f";

// A linked instance whose baseline matches its disk and whose plan cache holds the plan of the
// release the platform offers.
class PreparedInstance {
 public:
  // app_ is built from tree_ and runtime_, which works only because both are declared before it
  // and so are constructed first. Failures along the way do not throw from here; they are gathered
  // in ready_, which the benchmark has to check before it calls prepare().
  PreparedInstance() : app_(olvex::bench::bench_app(tree_.root() / "home", *runtime_)) {
    const fs::path dir = tree_.root() / "games" / "versions" / "Bench";
    std::vector<mu::BaselineFile> files;
    // Each file is recorded twice: by its path relative to the instance folder for the baseline
    // and the plan cache, and by its absolute path for sha1sum. Both lists therefore name the same
    // 2,000 files.
    for (int i = 0; i < kManagedFiles; ++i) {
      const std::string path = "mods/mod-" + std::to_string(i) + ".jar";
      const std::string_view bytes = tree_.write_random("games/versions/Bench/" + path, kFileBytes);
      olvex::utils::Sha1Stream digest;
      digest.update(bytes);
      files.push_back(mu::BaselineFile{path, digest.finish_hex(), bytes.size(), false, mu::BaselineFileState::Managed});
      paths_.push_back(path);
      absolute_.push_back((dir / path).string());
    }
    const mu::ModpackBaseline baseline = mu::refresh_baseline_files(
        {olvex::instance::OriginPlatform::Modrinth, "pack", "v1"}, {olvex::instance::ModLoaderType::Fabric, "0.15.11"},
        std::move(files));
    // ready_ starts from this save and is only ever narrowed below, so one failed step keeps it
    // false.
    ready_ = static_cast<bool>(mu::save_modpack_baseline(baseline, dir));

    mu::PlanCache cache;
    // The version pair has to agree with the rest of the scene: "v1" is what the baseline and the
    // instance's origin name, "v2" is what the lookup registered below offers.
    cache.to_version_id = "v2";
    cache.from_version_id = "v1";
    // Hashed from the same object that was just saved, so the cache is tied to the baseline now on
    // disk.
    cache.baseline_sha1 = mu::baseline_sha1(baseline);
    cache.paths = paths_;
    // Taken after the loop has written the last file; a later write to one of these paths would
    // leave the stored fingerprint describing an older state.
    auto fingerprint = mu::local_files_fingerprint(dir, paths_);
    ready_ = ready_ && static_cast<bool>(fingerprint);
    if (fingerprint) cache.fingerprint = *fingerprint;
    cache.plan.from_version_id = "v1";
    cache.plan.to_version_id = "v2";
    // A marker value: when prepare() returns it, the answer came from this stored plan and was not
    // computed afresh.
    cache.plan.plan_hash = "bench-plan";
    ready_ = ready_ && mu::write_plan_cache(dir, cache);

    olvex::bench::manage_bench_game_directory(app_, tree_.root());
    olvex::instance::Instance instance;
    instance.id = kInstanceId;
    instance.name = "Bench";
    instance.version = "1.20.1";
    instance.version_path = dir;
    instance.origin = olvex::instance::InstanceOrigin{olvex::instance::OriginPlatform::Modrinth, "pack", "v1", "1.20.1",
                                                      olvex::instance::ModLoaderType::Fabric, true, {}};
    if (auto map = app_.handle().state<olvex::instance::ManagedInstanceMap>().lock()) (**map)[kInstanceId] = instance;
    // The lookup answers from memory, so no network time enters the measurement. The archive
    // address uses the reserved .invalid domain, which cannot resolve, so an attempt to fetch the
    // pack would fail and not pass for a cached answer.
    app_.handle().manage(mu::sources::PlatformUpdateLookup{
        [](olvex::shell::AppHandle, olvex::instance::InstanceOrigin, olvex::instance::OtherResourceSource)
            -> boost::asio::awaitable<mu::sources::PlatformUpdateResult> {
          co_return std::optional<mu::sources::UpdateSource>(mu::sources::UpdateSource{
              "v2", "Pack 2", mu::sources::UpdateSource::Archive{"https://cdn.invalid/p.zip", std::string(40, 'b')}});
        }});
  }

  bool ready() const { return ready_; }
  const std::vector<std::string>& absolute_paths() const { return absolute_; }

  // The plan hash the command answered, or its error.
  std::string prepare() {
    // Blocks the calling thread until the command's coroutine has finished, so a clock read before
    // and after covers all of it.
    auto answered = runtime_->block_on(mu::commands::prepare_modpack_update(app_.handle(), kInstanceId, std::nullopt));
    // Two layers can fail, the run on the runtime and the command itself; both come back as
    // "failed". Neither this text nor "no plan hash" equals the marker, so the caller needs one
    // comparison.
    if (!answered || !*answered) return "failed";
    const auto* hash = (*answered)->find("planHash");
    return hash != nullptr && hash->is_string() ? hash->as_string() : "no plan hash";
  }

 private:
  // Declaration order matters for teardown too: app_ is destroyed before the runtime it was built
  // on, and the tree that holds its home goes last.
  olvex::bench::RandomTree tree_{"olvex-prepare-bench"};
  std::unique_ptr<olvex::runtime::Runtime> runtime_ = olvex::bench::bench_runtime();
  olvex::shell::App app_;
  std::vector<std::string> paths_;
  std::vector<std::string> absolute_;
  bool ready_ = false;
};

// Wall time of `sha1sum <every file>` in seconds, its output dropped; -1 when it did not run.
double time_sha1sum(const std::vector<std::string>& files) {
  std::vector<std::string> args{"sha1sum"};
  args.insert(args.end(), files.begin(), files.end());
  const auto run = olvex::bench::run_tool(std::move(args));
  // A tool that could not start and one that exited with an error both give -1, which no real
  // duration can equal.
  return run && run->exit_code == 0 ? run->ms / 1e3 : -1;
}

void BM_CachedPrepareAgainstSha1sum(benchmark::State& state) {
  PreparedInstance instance;
  if (!instance.ready()) {
    state.SkipWithError("the instance could not be laid out");
    return;
  }
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const double one = time_sha1sum(instance.absolute_paths());
    if (one < 0) {
      state.SkipWithError("sha1sum did not run");
      return;
    }
    // Added only once the tool has succeeded, and a failed preparation returns before the counters
    // are set, so both sums cover the same iterations.
    reference += one;
    const auto start = Clock::now();
    const std::string hash = instance.prepare();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (hash != "bench-plan") {
      state.SkipWithError(("the stored plan was not answered: " + hash).c_str());
      return;
    }
    ours += elapsed;
    // Only the preparation counts as the iteration's time; sha1sum shows up in the counters alone.
    state.SetIterationTime(elapsed);
  }
  state.counters["sha1sum_ms"] = reference * 1e3 / static_cast<double>(state.iterations());
  state.counters["prepare_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  // A ratio of sums, in which the iteration count cancels out: 0.25 s of sha1sum against 0.05 s of
  // preparation gives 5.
  state.counters["speed_over_sha1sum"] = reference / ours;
}
BENCHMARK(BM_CachedPrepareAgainstSha1sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
