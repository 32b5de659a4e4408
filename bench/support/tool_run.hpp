#pragma once
// A reference tool run beside ours in a benchmark: the wall time from its start to its exit and
// the peak resident size of that one process (not the largest of all children so far, which
// RUSAGE_CHILDREN answers), with its standard output dropped.

#include <optional>
#include <string>
#include <vector>

namespace olvex::bench {

struct ToolRun {
  double ms = 0;
  int exit_code = 0;
  double peak_rss_mib = 0;
};

// `args[0]` is looked up on PATH. None when the tool could not be started or did not exit by
// itself (a signal ended it).
std::optional<ToolRun> run_tool(std::vector<std::string> args);

}  // namespace olvex::bench
