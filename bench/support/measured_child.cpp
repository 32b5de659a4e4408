/*
 * Spawns a command with its output discarded, blocks until that process ends, and turns its wait
 * status and resource usage into an exit code and a peak in MiB.
 */
#include "support/measured_child.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace olvex::bench {

std::optional<MeasuredChild> run_measured_child(std::vector<std::string> args) {
  if (args.empty()) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // These pointers refer into `args`, so it must stay unchanged until the spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // wait4 answers the usage of this child alone.
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return std::nullopt;
  // Linux gives ru_maxrss in KiB: 51200 becomes 50 MiB.
  return MeasuredChild{WEXITSTATUS(status), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace olvex::bench
