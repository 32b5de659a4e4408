// The two file-heavy steps of preparing a publish beside the tools a user would reach for, on
// the same data in /dev/shm, in one run:
// - the publish tree of 20,000 generated files against a previous release of 2,000 files and its
//   rules, as the tree command builds it once it has the release (the listing, one look at each
//   file, the default selection, the instance's baseline of those 2,000 read from its file and
//   the change scan against it, with a cold file index), against `find -type f` over the same
//   folder; the goal is at most 1.5 times find plus 50 ms;
// - the diff of a 2 MiB config with 1 % of its lines changed against its base copy (reading
//   both, normalising, hunks), against GNU `diff -U3`; the goal is at most twice diff.
// The counters carry both times, the budget and whether ours kept within it.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/commands/publish_tree.hpp"
#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "instance/modpack_update/changes/text_changes.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/workspace/file_index.hpp"
#include "runtime/runtime.hpp"
#include "support/random_tree.hpp"
#include "support/tool_comparison.hpp"
#include "utils/sha1_stream.hpp"

namespace {

namespace fs = std::filesystem;
namespace mu = olvex::instance::modpack_update;
namespace commands = olvex::instance::modpack_publish::commands;

constexpr std::size_t kTreeFiles = 20'000;
constexpr std::size_t kPreviousFiles = 2'000;

// Ours against the tool, with the goal `budget(tool seconds)` in seconds.
template <class Ours, class Budget>
void against(benchmark::State& state, const std::vector<std::string>& tool, Ours ours_run, Budget budget) {
  const auto means = olvex::bench::compare_with_tool(state, tool, ours_run);
  const double goal = budget(means.tool_seconds);
  state.counters["budget_ms"] = goal * 1e3;
  state.counters["within_budget"] = means.ours_seconds <= goal ? 1 : 0;
}

// 20,000 files in the folders an instance has; the previous release published every tenth of
// them (2,000, a few since removed) with two folder rules, and the instance's baseline holds
// those 2,000.
struct PublishScene {
  olvex::bench::RandomTree tree{"olvex-publish-tree-bench"};
  mu::PreviousRelease previous;

  PublishScene() {
    const char* folders[] = {"mods", "config", "config/sub", "resourcepacks", "saves/World/region", "kubejs/scripts"};
    mu::ModpackBaseline baseline;
    for (std::size_t i = 0; i < kTreeFiles; ++i) {
      const std::string path = std::string(folders[i % 6]) + "/file-" + std::to_string(i) + (i % 6 == 1 ? ".toml" : ".jar");
      const std::string_view bytes = tree.write_random(path, 200 + (i * 37) % 1800);
      if (i % 10 != 0) continue;
      const std::string sha1 = olvex::utils::sha1_hex(bytes);
      baseline.files.push_back({path, sha1, bytes.size(), false, mu::BaselineFileState::Managed});
      previous.files.push_back({path, sha1, bytes.size(), false, i % 100 == 0});
    }
    for (std::size_t i = 0; i < 20; ++i) previous.files.push_back({"config/removed-" + std::to_string(i) + ".toml", "", 0});
    previous.rules = {{"saves", mu::RuleKind::Dir, mu::RuleState::Ignore}, {"config/sub", mu::RuleKind::Dir, mu::RuleState::Ignore}};
    previous.version_id = "12";
    if (!mu::save_modpack_baseline(baseline, tree.root())) throw std::runtime_error("the baseline was not written");
  }
};

void BM_PublishTree20kFilesAgainstFind(benchmark::State& state) {
  static const PublishScene scene;
  static_assert(kPreviousFiles == kTreeFiles / 10);
  const fs::path root = scene.tree.root();
  auto runtime = olvex::runtime::Runtime::create().value();
  std::size_t changes = 0;
  against(
      state, {"find", root.string(), "-type", "f"},
      [&] {
        // Every round hashes the 2,000 files the baseline knows, as a first tree after a start.
        mu::forget_file_index(mu::file_index(), root);
        auto built = runtime->block_on(commands::build_publish_tree(root, "instance", scene.previous, "pack"));
        if (built && *built) changes = (*built)->changes.size();
      },
      [](double find) { return 1.5 * find + 0.050; });
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_PublishTree20kFilesAgainstFind)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A config of about 2 MiB ("option.key<N>" lines) and its local copy with every hundredth line
// changed.
void BM_PublishDiff2MiBConfigAgainstGnuDiff(benchmark::State& state) {
  static olvex::bench::RandomTree folder("olvex-publish-diff-bench");
  const std::string base = olvex::bench::numbered_lines(2'000'000 / 32, "option.key", 31);
  std::vector<std::size_t> changed;
  for (std::size_t i = 50; i < 2'000'000 / 32; i += 100) changed.push_back(i);
  const std::string local = olvex::bench::replace_lines(base, changed, "option.changed=");
  const fs::path dir = folder.root();
  const std::string sha1 = olvex::utils::sha1_hex(base);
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
