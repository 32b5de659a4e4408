#include "platform/captured_process.hpp"

#include "platform/process_tree.hpp"
#include "platform/spawn_setup.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace olvex::platform {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

utils::Result<void, std::string> open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return utils::fail("pipe: " + system_text(errno));
  *pipe.read.out() = fds[0];
  *pipe.write.out() = fds[1];
  return utils::ok;
}

// The child leads a process group of its own, so a kill also reaches what it started.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

// The child has not been waited for, so its pid cannot have been reused yet.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

utils::Result<pid_t, std::string> spawn(const std::vector<std::string>& argv, Pipe& out, Pipe& err) {
  std::vector<char*> args = exec_arguments(argv);
  SpawnSetup setup(/*own_group=*/true);
  posix_spawn_file_actions_adddup2(setup.actions(), out.write.get(), 1);
  posix_spawn_file_actions_adddup2(setup.actions(), err.write.get(), 2);
  pid_t pid = 0;
  OwnChildStart own;
  const int error = ::posix_spawn(&pid, args.front(), setup.actions(), setup.attributes(), args.data(), environ);
  if (error != 0) return utils::fail(argv.front() + ": " + system_text(error));
  own.started(pid);
  return pid;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

}  // namespace

utils::Result<CapturedOutput, std::string> run_captured(const std::vector<std::string>& argv,
                                                         const CaptureLimits& limits) {
  if (argv.empty() || argv.front().empty()) return utils::fail(std::string("no program to start"));
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return utils::fail(std::string("argument holds a NUL character"));
  }
  Pipe out, err;
  OLVEX_CHECK(open_pipe(out));
  OLVEX_CHECK(open_pipe(err));
  OLVEX_TRY(pid_t pid, spawn(argv, out, err));
  out.write.reset();
  err.write.reset();

  const Clock::time_point deadline = Clock::now() + limits.timeout;
  CapturedOutput captured;
  std::array<Fd*, 2> fds{&out.read, &err.read};
  std::array<std::string*, 2> sinks{&captured.out, &captured.err};
  std::array<char, 16384> buffer;
  std::string refusal;
  while (refusal.empty() && (fds[0]->get() >= 0 || fds[1]->get() >= 0)) {
    const int wait = remaining_ms(deadline);
    if (wait == 0) {
      refusal = "timed out";
      break;
    }
    pollfd polled[2] = {{fds[0]->get(), POLLIN, 0}, {fds[1]->get(), POLLIN, 0}};
    const int ready = ::poll(polled, 2, wait);
    if (ready < 0 && errno != EINTR) {
      refusal = "poll: " + system_text(errno);
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i]->get() < 0 || polled[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i]->get(), buffer.data(), buffer.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i]->reset();
        continue;
      }
      const std::size_t kept = captured.out.size() + captured.err.size();
      if (kept + static_cast<std::size_t>(n) > limits.max_output && limits.drop_beyond_cap) {
        sinks[i]->append(buffer.data(), std::min(limits.max_output - kept, static_cast<std::size_t>(n)));
        continue;
      }
      if (kept + static_cast<std::size_t>(n) > limits.max_output) {
        refusal = "printed more than " + std::to_string(limits.max_output) + " bytes";
        break;
      }
      sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  // Both streams closed: the program has ended or is about to; wait for it until the deadline.
  // It is looked at without being reaped, so its pid, and with it its group id, stays taken
  // while what it left behind in its group is killed.
  bool ended = false;
  while (refusal.empty()) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    if (r < 0 && errno != EINTR) {
      refusal = "waitid: " + system_text(errno);
      break;
    }
    if (Clock::now() >= deadline) {
      refusal = "timed out";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill_group(pid);
  const int status = reap(pid);
  if (!ended) return utils::fail(argv.front() + ": " + refusal);
  if (WIFSIGNALED(status)) return utils::fail(argv.front() + ": ended by signal " + std::to_string(WTERMSIG(status)));
  captured.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return captured;
}

}  // namespace olvex::platform
