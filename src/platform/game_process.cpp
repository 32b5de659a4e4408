#include "platform/game_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pidfd.hpp"
#include "platform/process_tree.hpp"
#include "platform/spawn_setup.hpp"
#include "utils/io_error.hpp"

extern char** environ;

namespace olvex::platform {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool executable_file(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program to exec: a name without "/" is looked up in PATH as a shell would.
utils::Result<std::string, std::string> program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return utils::fail(name + ": " + system_text(ENOENT));
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : added) {
      if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(text);
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);
  return env;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

bool open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

// The one thread outside the runtime: children that die with the launcher are forked here, as
// their parent-death signal follows the forking thread and this one lives as long as the
// process. It is started on first use and never joined.
class Spawner {
 public:
  static Spawner& get() {
    static Spawner* spawner = new Spawner();
    return *spawner;
  }

  // Runs `work` on the spawner thread and answers its result. The job owns what it touches:
  // the caller may return (and free its frame) while the spawner is still leaving the job.
  template <class F>
  auto run(F work) -> decltype(work()) {
    using T = decltype(work());
    auto done = std::make_shared<std::promise<T>>();
    std::future<T> result = done->get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.emplace_back([done, work = std::move(work)]() mutable { done->set_value(work()); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Spawner() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

struct ChildSetup {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* dir;
  int out;
  int err;
  int nice_value;
  int report;
  // The launcher's pid when the child is to die with it, else 0.
  pid_t parent;
};

// After fork, in the child: only async-signal-safe calls until exec. A failure is written to
// `report` as the errno value and the child ends.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  const int report = setup.report;
  auto fail = [report](int code) {
    ssize_t ignored = ::write(report, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  };
  if (setup.parent != 0) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    // The launcher may have died before the signal was asked for.
    if (::getppid() != setup.parent) ::_exit(127);
  }
  const char* program = setup.program;
  const int out = setup.out;
  const int err = setup.err;
  const int nice_value = setup.nice_value;
  const char* dir = setup.dir;
  struct sigaction defaults{};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  ::sigaction(SIGCHLD, &defaults, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::setpgid(0, 0);
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0) fail(errno);
  if (::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
  if (dir[0] != '\0' && ::chdir(dir) != 0) fail(errno);
  if (nice_value != ::getpriority(PRIO_PROCESS, 0)) (void)::setpriority(PRIO_PROCESS, 0, nice_value);
  ::execve(program, setup.argv, setup.envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

std::string exit_text(const ProcessExit& exit) {
  if (!exit.signalled) return "exit code: " + std::to_string(exit.code);
  const int signal = exit.code - 128;
  const char* abbrev = ::sigabbrev_np(signal);
  return "signal: " + std::to_string(signal) + " (" + (abbrev != nullptr ? "SIG" + std::string(abbrev) : "unknown") + ")";
}

utils::Result<std::shared_ptr<GameProcess>, std::string> GameProcess::start(const GameProcessSpec& spec) {
  if (spec.argv.empty() || spec.argv.front().empty()) return utils::fail(std::string("no program to start"));
  for (const std::string& arg : spec.argv) {
    if (arg.find('\0') != std::string::npos) return utils::fail(spec.argv.front() + ": argument holds a NUL character");
  }
  OLVEX_TRY(std::string program, program_path(spec.argv.front()));
  const std::vector<std::string> env = child_environment(spec.added_env);
  std::vector<char*> argv = exec_arguments(spec.argv);
  std::vector<char*> envp = exec_arguments(env);
  const std::string dir = spec.working_dir.string();

  Pipe out, err, report;
  if (spec.output_file) {
    // One descriptor for both streams, so what the child prints keeps its order in the file.
    out.write = ::open(spec.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.write < 0) return utils::fail(utils::IoError::from_errno(errno).to_string());
    err.write = ::dup(out.write);
    if (err.write < 0 || ::fcntl(err.write, F_SETFD, FD_CLOEXEC) != 0) {
      return utils::fail(utils::IoError::from_errno(errno).to_string());
    }
  } else if (spec.merged_output) {
    if (!open_pipe(out)) return utils::fail(spec.argv.front() + ": pipe: " + system_text(errno));
    err.write = ::fcntl(out.write, F_DUPFD_CLOEXEC, 0);
    if (err.write < 0) return utils::fail(spec.argv.front() + ": pipe: " + system_text(errno));
  } else if (!open_pipe(out) || !open_pipe(err)) {
    return utils::fail(spec.argv.front() + ": pipe: " + system_text(errno));
  }
  if (!open_pipe(report)) return utils::fail(spec.argv.front() + ": pipe: " + system_text(errno));
  const ChildSetup setup{program.c_str(), argv.data(), envp.data(), dir.c_str(), out.write, err.write,
                         spec.nice, report.write, spec.dies_with_launcher ? ::getpid() : 0};
  // Only the pid leaves the job; `setup` outlives it, as the caller waits for the answer.
  const auto fork_child = [&setup] {
    const pid_t child = ::fork();
    if (child == 0) exec_child(setup);
    return child < 0 ? -errno : child;
  };
  const pid_t pid = [&] {
    OwnChildStart own;
    const pid_t child = spec.dies_with_launcher ? Spawner::get().run(fork_child) : fork_child();
    own.started(child);
    return child;
  }();
  if (pid < 0) return utils::fail(spec.argv.front() + ": " + system_text(-pid));
  // Set here too, so the group exists before anyone may signal it.
  ::setpgid(pid, pid);
  close_fd(out.write);
  close_fd(err.write);
  close_fd(report.write);
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read, &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return utils::fail(spec.argv.front() + ": " + system_text(child_error));
  }
  // Unreaped, so the pid is still this child's.
  const int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    const int code = errno;
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return utils::fail(spec.argv.front() + ": pidfd: " + system_text(code));
  }
  auto process = std::shared_ptr<GameProcess>(new GameProcess(pid, pidfd, out.read, err.read));
  out.read = -1;
  err.read = -1;
  return process;
}

GameProcess::~GameProcess() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(pidfd_);
}

utils::Result<void, std::string> GameProcess::wait_exited() {
  siginfo_t info{};
  while (::waitid(kPidfdId, static_cast<id_t>(pidfd_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    // Already reaped through reap(): it has ended.
    if (errno == ECHILD && reaped()) return utils::ok;
    return utils::fail(system_text(errno));
  }
  return utils::ok;
}

utils::Result<bool, std::string> GameProcess::wait_exited_for(std::chrono::milliseconds limit) {
  if (reaped()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pidfd_, POLLIN, 0};
    const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (got > 0) return true;
    if (got == 0) return false;
    if (errno != EINTR) return utils::fail(system_text(errno));
  }
}

utils::Result<std::optional<ProcessExit>, std::string> GameProcess::peek_exit() {
  std::lock_guard lock(mutex_);
  if (exit_) return exit_;
  siginfo_t info{};
  while (::waitid(kPidfdId, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    return utils::fail(system_text(errno));
  }
  // WNOHANG leaves the pid 0 while the process runs.
  if (info.si_pid == 0) return std::optional<ProcessExit>();
  if (info.si_code == CLD_EXITED) return std::optional<ProcessExit>(ProcessExit{info.si_status, false});
  return std::optional<ProcessExit>(ProcessExit{128 + info.si_status, true});
}

utils::Result<ProcessExit, std::string> GameProcess::reap() {
  std::lock_guard lock(mutex_);
  if (exit_) return *exit_;
  siginfo_t info{};
  while (::waitid(kPidfdId, static_cast<id_t>(pidfd_), &info, WEXITED) != 0) {
    if (errno == EINTR) continue;
    return utils::fail(system_text(errno));
  }
  ProcessExit ended;
  if (info.si_code == CLD_EXITED) {
    ended.code = info.si_status;
  } else {
    ended.signalled = true;
    ended.code = 128 + info.si_status;
  }
  exit_ = ended;
  return ended;
}

utils::Result<bool, std::string> GameProcess::kill_group() {
  std::lock_guard lock(mutex_);
  if (exit_) return false;
  if (::kill(-pid_, SIGKILL) == 0) return true;
  const int code = errno;
  // No group (the child had not made it yet): the process alone.
  if (code == ESRCH && send_pidfd_signal(pidfd_, SIGKILL) == 0) return true;
  if (code == ESRCH) return false;
  return utils::fail(system_text(code));
}

bool GameProcess::reaped() const {
  std::lock_guard lock(mutex_);
  return exit_.has_value();
}

}  // namespace olvex::platform
