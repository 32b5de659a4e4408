#pragma once
// What the self-update tests share: a file's bytes, a process standing in for the running
// launcher, and how a started script or installer ended.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/eventually.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::launcher_update::test_support {

inline std::string read(const std::filesystem::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string("<missing>");
}

// A `sleep` process standing in for the running launcher; killed and reaped to end it, so that
// `kill -0` fails on its id from then on.
class StandIn {
 public:
  StandIn() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~StandIn() { end(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  long pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// How a started child ended: its exit code, or 128 + the signal; -1 while it still runs.
inline int reap(long pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  int status = 0;
  const bool ended =
      test::eventually([&] { return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == pid; }, limit);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace olvex::launcher_update::test_support
