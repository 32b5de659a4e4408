#pragma once

// Wall-clock helpers for the benchmarks that time ours and a reference in turn and report medians.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace olvex::bench {

template <class F>
double timed_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  std::forward<F>(work)();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One round of a comparison, for bench/compare.sh: "round <name> <ours ms> <reference ms>" on a
// line of its own on standard output.
inline void print_round(const char* name, double ours_ms, double reference_ms) {
  std::printf("round %s %.3f %.3f\n", name, ours_ms, reference_ms);
  std::fflush(stdout);
}

// Runs the two sides of one round, ours first on every other round, so that neither always
// finds the caches the other one warmed.
template <class Ours, class Reference>
void run_in_turn(bool& ours_first, Ours&& ours, Reference&& reference) {
  if (ours_first) {
    ours();
    reference();
  } else {
    reference();
    ours();
  }
  ours_first = !ours_first;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace olvex::bench
