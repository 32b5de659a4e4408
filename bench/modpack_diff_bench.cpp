// Line diff and three-way merge beside the GNU and git tools on the same files in tmpfs, in the
// same run: diff_lines on 1,999 by 1,999 distinct lines (the largest table) and line_edits on
// two 100,000-line files with ten edits, each against `diff --minimal`; merge_lines on a 2 MiB
// config edited on both sides against `git merge-file -p`. Each iteration times the tool and
// ours back to back; ours includes splitting the texts into lines. The counters carry both
// times, their ratio and the peak table memory.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/merge.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "support/tool_comparison.hpp"

namespace {

namespace fs = std::filesystem;
using namespace olvex::instance::modpack_update;

class Folder {
 public:
  Folder() : root_(fs::path("/dev/shm") / ("olvex-diff-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(root_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string put(const std::string& name, const std::string& text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
    return (root_ / name).string();
  }

 private:
  fs::path root_;
};

const Folder& folder() {
  static Folder f;
  return f;
}

using olvex::bench::numbered_lines;
using olvex::bench::replace_lines;

template <class Ours>
void against(benchmark::State& state, const std::vector<std::string>& tool, Ours ours_run) {
  const auto means = olvex::bench::compare_with_tool(state, tool, ours_run);
  state.counters["ours_over_tool"] = means.tool_seconds > 0 ? means.ours_seconds / means.tool_seconds : 0;
}

double table_mib(std::size_t n, std::size_t m) {
  if (!diff_uses_table(n, m)) return 0;
  return static_cast<double>((n + 1) * (m + 1) * sizeof(std::uint64_t)) / (1 << 20);
}

void BM_DiffLines1999Distinct(benchmark::State& state) {
  const std::string a = numbered_lines(1999, "old line ");
  const std::string b = numbered_lines(1999, "new line ");
  const std::string pa = folder().put("distinct-a", a);
  const std::string pb = folder().put("distinct-b", b);
  against(state, {"diff", "--minimal", pa, pb}, [&] {
    auto changes = diff_lines(split_lines(a), split_lines(b));
    benchmark::DoNotOptimize(changes);
  });
  state.counters["peak_table_mib"] = table_mib(1999, 1999);
}
BENCHMARK(BM_DiffLines1999Distinct)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LineEdits100kTenEdits(benchmark::State& state) {
  const std::string a = numbered_lines(100000, "option.", 40);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < 10; ++i) at.push_back(4000 + i * 9000);
  const std::string b = replace_lines(a, at, "changed ");
  const std::string pa = folder().put("long-a", a);
  const std::string pb = folder().put("long-b", b);
  against(state, {"diff", "--minimal", pa, pb}, [&] {
    auto edits = line_edits(split_lines(a), split_lines(b));
    benchmark::DoNotOptimize(edits);
  });
  // The middle between the first and the last edit.
  state.counters["peak_table_mib"] = table_mib(at.back() - at.front() + 1, at.back() - at.front() + 1);
}
BENCHMARK(BM_LineEdits100kTenEdits)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MergeLines2MiBConfig(benchmark::State& state) {
  const std::string base = numbered_lines(2 * 1024 * 1024 / 32, "setting.", 31);
  const std::string local = replace_lines(base, {100, 250, 400}, "local ");
  const std::string remote = replace_lines(base, {50000, 60000}, "remote ");
  const std::string pb = folder().put("merge-base", base);
  const std::string pl = folder().put("merge-local", local);
  const std::string pr = folder().put("merge-remote", remote);
  std::size_t conflicts = 0;
  against(state, {"git", "merge-file", "-p", pl, pb, pr}, [&] {
    MergeResult merged = merge_lines(split_lines(base), split_lines(local), split_lines(remote));
    conflicts = merged.conflicts.size();
    benchmark::DoNotOptimize(merged);
  });
  state.counters["base_mib"] = static_cast<double>(base.size()) / (1 << 20);
  state.counters["conflicts"] = static_cast<double>(conflicts);
  state.counters["peak_table_mib"] = table_mib(split_lines(base).size(), split_lines(local).size());
}
BENCHMARK(BM_MergeLines2MiBConfig)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
