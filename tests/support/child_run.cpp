/*
 * Runs a program as a child process and collects its output and its end under a time limit. The
 * arguments and the environment are laid out before the fork, then the parent reads one pipe until
 * it ends or time runs out, and reaps the child last. A second helper finds programs built near
 * the running one.
 */
#include "support/child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace olvex::test {

ChildEnd run_child(const std::vector<std::string>& argv_in, const std::map<std::string, std::string>& extra,
                   std::chrono::milliseconds limit) {
  ChildEnd end;
  if (argv_in.empty()) return end;
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Applied after the inherited variables, so an extra one replaces a variable of the same name.
  for (const auto& [name, value] : extra) env[name] = value;
  // Prepared before fork: a child of a threaded process may only make plain system calls.
  std::vector<std::string> argv_text = argv_in;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return end;
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  // The child leads its own process group, so the kill at the time limit also reaches processes it
  // started. The descriptors made by dup2 survive the exec, while the close-on-exec originals do
  // not.
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  if (null_fd >= 0) ::close(null_fd);
  if (pid < 0) {
    ::close(out_pipe[0]);
    return end;
  }
  end.started = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      end.timed_out = true;
      ::kill(-pid, SIGKILL);
      break;
    }
    pollfd watch{out_pipe[0], POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t got = ::read(out_pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The end comes once every copy of the write end is closed, which is why the parent closed its
    // own after the fork.
    if (got <= 0) break;
    end.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

std::string sibling_program(const std::string& name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return name;
  // For a test at /b/tests/t and the name x, this tries /b/tests/x and then /b/x, and stops before
  // the root.
  for (auto folder = self.parent_path(); !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    const auto candidate = folder / name;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  // Nothing was found: running this path then ends with exit code 127.
  return (self.parent_path() / name).string();
}

}  // namespace olvex::test
