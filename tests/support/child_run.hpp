#pragma once
// Running a test program as a child process and learning how it ended: its exit code or the
// signal that killed it, and what it printed. For tests that kill a real process mid-work.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace olvex::test {

struct ChildEnd {
  bool started = false;
  // Still running at the time limit: the test killed it.
  bool timed_out = false;
  int exit_code = -1;   // when it exited
  int signal = 0;       // when a signal ended it
  std::string output;   // standard output and standard error together
};

// Runs argv[0] (a path) with the test's environment plus `env`, standard input empty.
ChildEnd run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

// The program `name` built beside the running test program (in the same folder), or beside
// the folder the test program lives in.
std::string sibling_program(const std::string& name);

}  // namespace olvex::test
