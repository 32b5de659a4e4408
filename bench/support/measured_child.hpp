#pragma once
// Benchmark support: a reference tool run as a child process, with the peak resident size of
// that one process (not the largest of all children so far, which RUSAGE_CHILDREN answers).

#include <optional>
#include <string>
#include <vector>

namespace olvex::bench {

struct MeasuredChild {
  int exit_code = 0;
  // The child's peak resident size, in MiB.
  double peak_rss_mib = 0;
};

// `args[0]` is looked up on PATH; the child's standard output goes to /dev/null. None when it
// could not be started or did not exit by itself (a signal ended it).
std::optional<MeasuredChild> run_measured_child(std::vector<std::string> args);

}  // namespace olvex::bench
