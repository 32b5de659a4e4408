/*
 * Forks a child, lets it do file work and reports how it ended. The hook given to the base class
 * sees a step before it runs and kills the process at the chosen one. A child that lives sends its
 * step count back through a pipe and exits.
 */
#include "support/kill_at_step_file_ops.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace olvex::test {

KillAtStepFileOps::KillAtStepFileOps(std::size_t kill_step, utils::FileOps& inner)
    : HookedFileOps(
          [kill_step](const FileStep& step) -> std::optional<int> {
            if (step.number != kill_step) return std::nullopt;
            ::kill(::getpid(), SIGKILL);
            // SIGKILL to oneself is delivered before kill returns; nothing below may run.
            ::_exit(125);
          },
          inner) {}

int run_killed_at(std::size_t step, const std::function<bool(utils::FileOps&)>& work, std::size_t* steps) {
  int counted[2];
  if (::pipe(counted) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(counted[0]);
    KillAtStepFileOps ops(step);
    const bool done = work(ops);
    const std::size_t seen = ops.steps();
    (void)!::write(counted[1], &seen, sizeof seen);
    ::_exit(done ? 0 : 1);
  }
  ::close(counted[1]);
  std::size_t seen = 0;
  // A killed child writes nothing, so the read comes back short and `steps` stays as it was.
  if (::read(counted[0], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) && steps != nullptr) *steps = seen;
  ::close(counted[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Killed by SIGKILL gives 9; a child whose work returned false gives 1001.
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return 1000 + WEXITSTATUS(status);
}

}  // namespace olvex::test
