#pragma once
// A long-running child whose output the launcher reads: the game, started from an argument
// vector (never through a shell) in a working directory, with variables added to the
// launcher's environment, standard input on /dev/null, standard output and error on pipes of
// their own (close-on-exec on the launcher's side), leading a process group of its own, and at
// a nice value set in the child before exec.
//
// The process is held through a pidfd. It is waited for in two steps: wait_exited() blocks
// until it has ended and leaves it unreaped, so that its pid (and with it the group id) cannot
// be handed to another process while kill_group() may still signal it; reap() then collects
// the exit status. kill_group() does nothing once the process is reaped.
//
// A child that must not outlive the launcher (the tunnel core) asks for the parent-death
// signal: it is set in the child right after fork, followed by a check that the parent is still
// the launcher (it may have died in between). The kernel sends that signal when the thread that
// forked ends, not the process, so such children are forked from one long-lived spawner thread
// that never ends before the launcher does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace olvex::platform {

struct GameProcessSpec {
  // argv[0]: a path, or a name looked up in PATH when it holds no "/".
  std::vector<std::string> argv;
  std::filesystem::path working_dir;
  // Set in the child's environment (replacing a variable of the same name).
  std::vector<std::pair<std::string, std::string>> added_env;
  // Applied with setpriority in the child; a value the system refuses (a raise without the
  // right to it) is dropped and the child runs at the launcher's value.
  int nice = 0;
  // Both standard streams on one descriptor of this file, created (0600) or emptied at the
  // start; none: a pipe of their own each.
  std::optional<std::filesystem::path> output_file;
  // Without an output file: both streams on the one pipe that take_stdout() gives, so what the
  // child prints keeps its order.
  bool merged_output = false;
  // SIGKILL to the child when the launcher ends, whatever way it ends.
  bool dies_with_launcher = false;
};

// How the process ended: its exit code, or 128 + the signal that ended it.
struct ProcessExit {
  int code = 0;
  bool signalled = false;

  friend bool operator==(const ProcessExit&, const ProcessExit&) = default;
};

// "exit code: N", or "signal: N (NAME)" for a process a signal ended, e.g. "signal: 9 (SIGKILL)".
std::string exit_text(const ProcessExit& exit);

class GameProcess {
 public:
  // Fails with "<program>: <system text>" when the program cannot be found or started.
  static utils::Result<std::shared_ptr<GameProcess>, std::string> start(const GameProcessSpec& spec);

  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess();

  pid_t pid() const noexcept { return pid_; }
  // The read ends of the output pipes; the caller owns what it takes (-1 once taken).
  int take_stdout() noexcept { return std::exchange(out_fd_, -1); }
  int take_stderr() noexcept { return std::exchange(err_fd_, -1); }

  // Blocks until the process has ended, without reaping it.
  utils::Result<void, std::string> wait_exited();
  // Waits at most `limit` for the end, without reaping; answers whether it has ended.
  utils::Result<bool, std::string> wait_exited_for(std::chrono::milliseconds limit);
  // Asks without waiting whether the process has ended, and how, leaving it unreaped (so a
  // kill of its group still reaches only its own).
  utils::Result<std::optional<ProcessExit>, std::string> peek_exit();
  // Collects the exit status (blocks until the process has ended).
  utils::Result<ProcessExit, std::string> reap();
  // SIGKILL to the process group while the process is unreaped; answers whether it was sent.
  // Fails with the system's text when the signal cannot be sent.
  utils::Result<bool, std::string> kill_group();
  bool reaped() const;

 private:
  GameProcess(pid_t pid, int pidfd, int out_fd, int err_fd) : pid_(pid), pidfd_(pidfd), out_fd_(out_fd), err_fd_(err_fd) {}

  pid_t pid_;
  int pidfd_;
  int out_fd_;
  int err_fd_;
  mutable std::mutex mutex_;
  std::optional<ProcessExit> exit_;
};

}  // namespace olvex::platform
