#include "platform/game_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/spawn_setup.hpp"

extern char** environ;

namespace olvex::platform {
namespace {

// glibc 2.36 declares the pidfd calls without C linkage and lacks the idtype for them: the
// system calls are made directly.
constexpr idtype_t kPidfdId = static_cast<idtype_t>(3);

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_pidfd_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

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

// After fork, in the child: only async-signal-safe calls until exec. A failure is written to
// `report` as the errno value and the child ends.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp, const char* dir, int out,
                             int err, int nice_value, int report) {
  auto fail = [report](int code) {
    ssize_t ignored = ::write(report, &code, sizeof code);
    (void)ignored;
    ::_exit(127);
  };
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
  ::execve(program, argv, envp);
  fail(errno);
  ::_exit(127);
}

}  // namespace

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
  if (!open_pipe(out) || !open_pipe(err) || !open_pipe(report)) {
    return utils::fail(spec.argv.front() + ": pipe: " + system_text(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) return utils::fail(spec.argv.front() + ": " + system_text(errno));
  if (pid == 0) {
    exec_child(program.c_str(), argv.data(), envp.data(), dir.c_str(), out.write, err.write, spec.nice, report.write);
  }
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
