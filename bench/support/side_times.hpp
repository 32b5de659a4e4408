#pragma once

// The manual times of the named sides of a comparison (ours, curl, a peer), kept across a
// benchmark's iterations so that the ratio of their means can be printed after the runs.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

namespace olvex::bench {

class SideTimes {
 public:
  // Sets the iteration's time and adds it to the side's total.
  void record(benchmark::State& state, const std::string& name, double seconds) {
    state.SetIterationTime(seconds);
    auto& [total, count] = totals_[name];
    total += seconds;
    count += 1;
  }
  bool has(const std::string& name) const { return totals_.count(name) > 0; }
  // Mean seconds of the side's iterations; 0 when it ran none.
  double mean(const std::string& name) const {
    const auto it = totals_.find(name);
    return it == totals_.end() || it->second.second == 0 ? 0 : it->second.first / it->second.second;
  }

 private:
  std::map<std::string, std::pair<double, int>> totals_;
};

}  // namespace olvex::bench
