// The two file-heavy steps of preparing a publish beside the tools a user would reach for, on
// the same data in /dev/shm, in one run:
// - the publish tree of 20,000 generated files against a previous release of 2,000 files and its
//   rules (the listing, the default selection and the change scan against the instance's own
//   baseline of those 2,000, with a cold file index), against `find -type f` over the same
//   folder; the goal is at most 1.5 times find plus 50 ms;
// - the diff of a 2 MiB config with 1 % of its lines changed against its base copy (reading
//   both, normalising, hunks), against GNU `diff -U3`; the goal is at most twice diff.
// Each iteration times the tool and ours back to back. The counters carry both times, the
// budget and whether ours kept within it.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/helpers/misc/modpack_file_listing.hpp"
#include "instance/modpack_update/change_scan.hpp"
#include "instance/modpack_update/file_index.hpp"
#include "instance/modpack_update/publish_defaults.hpp"
#include "instance/modpack_update/text_changes.hpp"
#include "support/random_tree.hpp"
#include "support/tool_run.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kTreeFiles = 20'000;
constexpr std::size_t kPreviousFiles = 2'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string sha1_hex(std::string_view bytes) {
  olvex::utils::Sha1Stream sha1;
  sha1.update(bytes);
  return sha1.finish_hex();
}

// Ours against the tool, with the goal `budget(tool seconds)` in seconds.
template <class Ours, class Budget>
void against(benchmark::State& state, const std::vector<std::string>& tool, Ours ours_run, Budget budget) {
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const auto run = olvex::bench::run_tool(tool);
    if (!run) {
      state.SkipWithError("the reference tool did not run");
      return;
    }
    reference += run->ms / 1e3;
    const auto start = Clock::now();
    ours_run();
    const double elapsed = seconds_since(start);
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double n = static_cast<double>(state.iterations());
  const double goal = budget(reference / n);
  state.counters["ours_ms"] = ours / n * 1e3;
  state.counters["tool_ms"] = reference / n * 1e3;
  state.counters["budget_ms"] = goal * 1e3;
  state.counters["within_budget"] = ours / n <= goal ? 1 : 0;
}

// 20,000 files in the folders an instance has; the previous release published every tenth of
// them (2,000, a few since removed) with two folder rules.
struct PublishScene {
  olvex::bench::RandomTree tree{"olvex-publish-tree-bench"};
  std::vector<mu::BaselineFile> baseline;
  mu::PreviousRelease previous;

  PublishScene() {
    const char* folders[] = {"mods", "config", "config/sub", "resourcepacks", "saves/World/region", "kubejs/scripts"};
    for (std::size_t i = 0; i < kTreeFiles; ++i) {
      const std::string path = std::string(folders[i % 6]) + "/file-" + std::to_string(i) + (i % 6 == 1 ? ".toml" : ".jar");
      const std::string_view bytes = tree.write_random(path, 200 + (i * 37) % 1800);
      if (i % 10 != 0) continue;
      const std::string sha1 = sha1_hex(bytes);
      baseline.push_back({path, sha1, bytes.size(), false, mu::BaselineFileState::Managed});
      previous.files.push_back({path, sha1, bytes.size(), false, i % 100 == 0});
    }
    for (std::size_t i = 0; i < 20; ++i) previous.files.push_back({"config/removed-" + std::to_string(i) + ".toml", "", 0});
    previous.rules = {{"saves", mu::RuleKind::Dir, mu::RuleState::Ignore}, {"config/sub", mu::RuleKind::Dir, mu::RuleState::Ignore}};
    previous.version_id = "12";
  }
};

void BM_PublishTree20kFilesAgainstFind(benchmark::State& state) {
  static const PublishScene scene;
  const fs::path root = scene.tree.root();
  std::size_t changes = 0;
  against(
      state, {"find", root.string(), "-type", "f"},
      [&] {
        auto listing = olvex::instance::helpers::misc::list_instance_files(root, "instance");
        if (!listing) return;
        std::vector<mu::CandidateRule> candidates;
        for (const auto& entry : listing->suggested) {
          if (auto rule = mu::candidate_rule_from_entry(entry.path, entry.kind)) candidates.push_back(*rule);
        }
        const mu::PublishDefaults defaults = mu::publish_default_files(listing->all, scene.previous, candidates);
        mu::ChangeScanRequest request;
        mu::FileIndex index;
        request.instance = root;
        request.baseline_files = scene.baseline;
        request.local_files = mu::scan_files_from_defaults(defaults);
        request.index = &index;
        request.mode = mu::ScanMode::Publish;
        auto records = mu::scan_local_changes(request);
        if (records) changes = mu::mark_publish_records(root, scene.baseline, std::move(*records)).size();
      },
      [](double find) { return 1.5 * find + 0.050; });
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_PublishTree20kFilesAgainstFind)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A config of about 2 MiB ("key.N=value" lines) and its local copy with every hundredth line
// changed.
void BM_PublishDiff2MiBConfigAgainstGnuDiff(benchmark::State& state) {
  static olvex::bench::RandomTree folder("olvex-publish-diff-bench");
  std::string base;
  std::string local;
  for (std::size_t i = 0; base.size() < 2'000'000; ++i) {
    const std::string line = "option.group" + std::to_string(i % 97) + ".key" + std::to_string(i) + "=value " +
                             std::to_string(i * 7919 % 100003) + "\n";
    base += line;
    local += i % 100 == 50 ? "option.changed" + std::to_string(i) + "=new value\n" : line;
  }
  const fs::path dir = folder.root();
  const std::string sha1 = sha1_hex(base);
  fs::create_directories(dir / ".olvex-update/base");
  fs::create_directories(dir / "config");
  std::ofstream(dir / ".olvex-update/base" / sha1, std::ios::binary) << base;
  std::ofstream(dir / "config/big.cfg", std::ios::binary) << local;
  std::ofstream(dir / "old.cfg", std::ios::binary) << base;
  std::size_t hunks = 0;
  against(
      state, {"diff", "-U3", (dir / "old.cfg").string(), (dir / "config/big.cfg").string()},
      [&] {
        auto diff = mu::publish_text_diff(dir, "config/big.cfg", sha1);
        if (diff) {
          if (const auto* found = std::get_if<std::vector<mu::DiffHunk>>(&diff->answer)) hunks = found->size();
        }
      },
      [](double diff) { return 2.0 * diff; });
  state.counters["hunks"] = static_cast<double>(hunks);
}
BENCHMARK(BM_PublishDiff2MiBConfigAgainstGnuDiff)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
