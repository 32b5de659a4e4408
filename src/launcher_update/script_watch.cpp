#include "launcher_update/script_watch.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "shell/app_handle.hpp"

namespace olvex::launcher_update {

// Only the holder of the mutex reaps, and only a pid it still lists: a pid is never reused while
// its process is unreaped, so a kill or a reap through a listed pid reaches that process alone.
struct ScriptWatch::Shared {
  std::mutex mutex;
  std::set<long> unreaped;
  long waiting = 0;

  void reap_if_listed(long pid) {
    std::lock_guard lock(mutex);
    if (unreaped.erase(pid) == 0) return;
    if (waiting == pid) waiting = 0;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }
};

ScriptWatch::ScriptWatch() : shared_(std::make_shared<Shared>()) {}

void ScriptWatch::watch(long pid, bool waiting) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->unreaped.insert(pid);
    if (waiting) shared_->waiting = pid;
  }
  // A thread of its own waits for the end without reaping it (WNOWAIT), then reaps under the
  // mutex; it may outlive the application (the script outlives the launcher), so it holds the
  // shared record, not the watch.
  std::thread([shared = shared_, pid] {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    shared->reap_if_listed(pid);
  }).detach();
}

void ScriptWatch::end_waiting() {
  std::lock_guard lock(shared_->mutex);
  const long pid = shared_->waiting;
  if (pid == 0 || shared_->unreaped.erase(pid) == 0) return;
  shared_->waiting = 0;
  (void)::kill(-static_cast<pid_t>(pid), SIGKILL);
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
  }
}

ScriptWatch& script_watch(const shell::AppHandle& app) {
  app.managed().emplace<ScriptWatch>();
  return app.state<ScriptWatch>();
}

}  // namespace olvex::launcher_update
