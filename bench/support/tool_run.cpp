/*
 * Times a command from just before its spawn until it has been reaped, with its output discarded,
 * and returns that time with the exit code and peak memory.
 */
#include "support/tool_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/timing.hpp"

extern char** environ;

namespace olvex::bench {

std::optional<ToolRun> run_tool(std::vector<std::string> args) {
  if (args.empty()) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  rusage usage{};
  bool ended = false;
  const double ms = timed_ms([&] {
    // Spawn and wait share the timed call, so process start counts too; `ended` stays false when
    // either one fails.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      // wait4 answers the usage of this child alone.
      ended = ::wait4(pid, &status, 0, &usage) == pid;
    }
  });
  posix_spawn_file_actions_destroy(&actions);
  if (!ended || !WIFEXITED(status)) return std::nullopt;
  // Linux gives ru_maxrss in KiB, hence the division.
  return ToolRun{ms, WEXITSTATUS(status), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace olvex::bench
