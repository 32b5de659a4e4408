/*
 * Runs a command text through the shell and sets the priority of a process. The first blocks the
 * calling thread until the shell ends and folds the exit code or signal into one number; the
 * second maps the setting to a nice value.
 */
#include "launch/helpers/process_monitor/user_commands.hpp"

#include <cerrno>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "launch/models/launch_error.hpp"
#include "platform/process_tree.hpp"
#include "platform/spawn_setup.hpp"

extern char** environ;

namespace olvex::launch {

utils::Result<int, std::string> run_shell_command(const std::string& text) {
  const std::vector<std::string> argv{"/bin/sh", "-c", text};
  std::vector<char*> args = platform::exec_arguments(argv);
  platform::SpawnSetup setup(/*own_group=*/false);
  // Descriptor 1 becomes a copy of 2, so the command's standard output goes to standard error.
  posix_spawn_file_actions_adddup2(setup.actions(), 2, 1);
  pid_t pid = 0;
  {
    // Noted as this process's own, so the reaping of adopted children leaves its status to us.
    platform::OwnChildStart own;
    const int error = ::posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attributes(), args.data(), environ);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (error != 0) return utils::fail("/bin/sh: " + platform::system_text(error));
    own.started(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // EINTR means only that a signal interrupted the wait; the child still has to be collected.
    if (errno != EINTR) return utils::fail("/bin/sh: " + platform::system_text(errno));
  }
  // Follows the shell convention: a death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A lower value means a higher priority. Negative values usually need extra privileges, so raising
// the priority can be refused.
int nice_value(launcher_config::ProcessPriority priority) {
  using launcher_config::ProcessPriority;
  switch (priority) {
    case ProcessPriority::Low:
      return 19;
    case ProcessPriority::BelowNormal:
      return 10;
    case ProcessPriority::AboveNormal:
      return -5;
    case ProcessPriority::High:
      return -10;
    case ProcessPriority::Normal:
      break;
  }
  return 0;
}

utils::Result<void, utils::OlvexError> set_process_priority(pid_t pid, launcher_config::ProcessPriority priority) {
  // setpriority takes pid 0 as the calling process, so it is rejected first.
  if (pid <= 0 || ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice_value(priority)) != 0) {
    return utils::fail(utils::OlvexError(LaunchError::SetProcessPriorityFailed));
  }
  return utils::ok;
}

}  // namespace olvex::launch
