#pragma once
// Runs a file step of the tunnel in a forked child whose FileOps kills it at `step`
// (support/kill_at_step_file_ops.hpp), so a test sees what a process killed there leaves.

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

#include "support/kill_at_step_file_ops.hpp"

namespace olvex::accelerator::ipv6 {

// How the child ended: the signal, or 1000 + its exit code (0 when `work` succeeded); `steps`
// gets the steps counted by a child that lived.
inline int run_killed_at(std::size_t step, const std::function<bool(utils::FileOps&)>& work, std::size_t* steps = nullptr) {
  int counted[2];
  if (::pipe(counted) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(counted[0]);
    test::KillAtStepFileOps ops(step);
    const bool done = work(ops);
    const std::size_t seen = ops.steps();
    (void)!::write(counted[1], &seen, sizeof seen);
    ::_exit(done ? 0 : 1);
  }
  ::close(counted[1]);
  std::size_t seen = 0;
  if (::read(counted[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) && steps != nullptr) *steps = seen;
  ::close(counted[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return 1000 + WEXITSTATUS(status);
}

}  // namespace olvex::accelerator::ipv6
