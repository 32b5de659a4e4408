#pragma once
// Running a short-lived program to read what it prints: started from an argument vector (never
// through a shell), its standard input on /dev/null, both output streams collected, killed with
// its whole process group when it runs past its time or prints more than it may. The call
// blocks its thread until the program has ended and been reaped; run it on the blocking pool.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace olvex::platform {

struct CaptureLimits {
  std::chrono::milliseconds timeout{10'000};
  // Bytes over both streams together.
  std::size_t max_output = std::size_t{1} << 20;
  // Past the cap, keep reading and drop what comes instead of killing the program: for programs
  // that may print a lot and whose output matters only while it is short.
  bool drop_beyond_cap = false;
};

struct CapturedOutput {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// argv[0] is the program's path, not looked up in PATH. Fails with a readable text when the
// program cannot be started, ends through a signal, runs past the time-out or prints more than
// the cap (unless that is dropped); an exit code other than 0 is no failure here.
utils::Result<CapturedOutput, std::string> run_captured(const std::vector<std::string>& argv,
                                                         const CaptureLimits& limits = {});

}  // namespace olvex::platform
