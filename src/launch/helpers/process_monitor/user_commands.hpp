#pragma once
// The user's own commands around a game (the pre-launch and post-exit commands of the game
// settings) and the game's scheduling priority.
//
// A user command runs as `/bin/sh -c <text>`: running it is the job. Its standard input is
// /dev/null and both its output streams go to the launcher's standard error, since under
// `olvex host` standard input and output carry the requests and answers.

#include <string>

#include <sys/types.h>

#include "launcher_config/game_config.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

// Blocks until the shell has ended; its exit code (128 + the signal when one ended it), or the
// system's text when the shell cannot be started or waited for. Run it on the blocking pool.
utils::Result<int, std::string> run_shell_command(const std::string& text);

// The nice value of a priority: low 19, belowNormal 10, normal 0, aboveNormal -5, high -10.
int nice_value(launcher_config::ProcessPriority priority);

// Sets a running process's nice value; "SET_PROCESS_PRIORITY_FAILED" when the process is gone
// or the system refuses the value.
utils::Result<void, utils::OlvexError> set_process_priority(pid_t pid, launcher_config::ProcessPriority priority);

}  // namespace olvex::launch
