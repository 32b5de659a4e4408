#pragma once
// A benchmark of ours beside a reference tool on the same data: each iteration runs the tool,
// then ours, back to back, so that both meet the same load. The iteration's manual time is
// ours; the counters "ours_ms" and "tool_ms" carry both means. And the texts of line-based
// files that such comparisons diff and merge.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/tool_run.hpp"

namespace olvex::bench {

struct ComparedMeans {
  double ours_seconds = 0;
  double tool_seconds = 0;
};

// Any exit of the tool counts (diff answers 1 for files that differ); one that does not start
// or is killed skips the benchmark with an error, and the means are then zero.
template <class Ours>
ComparedMeans compare_with_tool(benchmark::State& state, const std::vector<std::string>& tool, Ours&& ours_run) {
  double reference = 0;
  double ours = 0;
  for (auto _ : state) {
    const auto run = run_tool(tool);
    if (!run) {
      state.SkipWithError("the reference tool did not run");
      return {};
    }
    reference += run->ms / 1e3;
    const auto start = std::chrono::steady_clock::now();
    ours_run();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours += elapsed;
    state.SetIterationTime(elapsed);
  }
  const double n = static_cast<double>(state.iterations());
  const ComparedMeans means{ours / n, reference / n};
  state.counters["ours_ms"] = means.ours_seconds * 1e3;
  state.counters["tool_ms"] = means.tool_seconds * 1e3;
  return means;
}

// `count` lines "<prefix><i>", each padded with "." to `width` bytes, each ending in LF.
std::string numbered_lines(std::size_t count, const std::string& prefix, std::size_t width = 0);

// The text with the lines at `at` (0-based) replaced by "<mark><i>".
std::string replace_lines(const std::string& text, const std::vector<std::size_t>& at, const std::string& mark);

}  // namespace olvex::bench
