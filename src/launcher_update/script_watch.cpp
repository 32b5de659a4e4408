#include "launcher_update/script_watch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pidfd.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launcher_update {

namespace {

// A process whose pidfd could not be opened (no descriptor left), or a watcher that cannot be
// woken, is looked at this often instead: it stays a zombie that long at most.
constexpr std::chrono::milliseconds kLookEvery{1000};

// Whether the child has ended (or is gone already), without reaping it.
bool has_ended(long pid) {
  siginfo_t info{};
  const auto look = [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT); };
  int result = 0;
  while ((result = look()) != 0 && errno == EINTR) {
  }
  return result != 0 || info.si_pid != 0;
}

}  // namespace

// Only the holder of the mutex reaps, and only a pid it still lists: a pid is never reused while
// its process is unreaped, so a kill or a reap through a listed pid reaches that process alone.
//
// One thread, the watcher, waits for the end of every watched process at once, by their pidfds;
// it runs while there is one to watch. A page may start installations one after another, so
// the processes are as many as it likes, and a thread each would grow with them.
struct ScriptWatch::Shared {
  std::mutex mutex;
  std::set<long> unreaped;
  long waiting = 0;
  // Watched processes not yet taken by the watcher, with their pidfds (-1: none could be
  // opened), which the watcher owns and closes from then on.
  std::vector<std::pair<long, int>> handed;
  bool watcher_runs = false;
  // Tells the watcher that more was handed to it.
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() {
    if (wake >= 0) ::close(wake);
    for (const auto& [pid, pidfd] : handed) {
      if (pidfd >= 0) ::close(pidfd);
    }
  }

  void reap_if_listed(long pid) {
    std::lock_guard lock(mutex);
    if (unreaped.erase(pid) == 0) return;
    if (waiting == pid) waiting = 0;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
  }

  void watch_until_none_left();
};

void ScriptWatch::Shared::watch_until_none_left() {
  struct Watched {
    long pid;
    int pidfd;
  };
  std::vector<Watched> watched;
  std::vector<pollfd> polled;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      for (const auto& [pid, pidfd] : handed) watched.push_back({pid, pidfd});
      handed.clear();
      if (watched.empty()) {
        watcher_runs = false;
        return;
      }
    }
    // Negative descriptors are passed over by poll.
    polled.assign(1, pollfd{wake, POLLIN, 0});
    bool looks = wake < 0;
    for (const Watched& one : watched) {
      polled.push_back(pollfd{one.pidfd, POLLIN, 0});
      looks = looks || one.pidfd < 0;
    }
    const int timeout = looks ? static_cast<int>(kLookEvery.count()) : -1;
    const int ready = ::poll(polled.data(), polled.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      // Nothing can be waited on for now: every process is looked at, at the pace of those
      // without a pidfd.
      std::this_thread::sleep_for(kLookEvery);
    }
    if (polled.front().revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t ignored = ::read(wake, &count, sizeof count);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      const Watched one = watched[i];
      const bool ended = ready > 0 && one.pidfd >= 0 ? polled[i + 1].revents != 0 : has_ended(one.pid);
      if (!ended) {
        watched[kept++] = one;
        continue;
      }
      reap_if_listed(one.pid);
      if (one.pidfd >= 0) ::close(one.pidfd);
    }
    watched.resize(kept);
  }
}

ScriptWatch::ScriptWatch() : shared_(std::make_shared<Shared>()) {}

void ScriptWatch::watch(long pid, bool waiting) {
  // Opened while the child is unreaped, so it is that child's.
  const int pidfd = platform::open_pidfd(static_cast<pid_t>(pid));
  bool start = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->unreaped.insert(pid);
    if (waiting) shared_->waiting = pid;
    shared_->handed.emplace_back(pid, pidfd);
    start = !std::exchange(shared_->watcher_runs, true);
  }
  if (!start) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(shared_->wake, &one, sizeof one);
    return;
  }
  // The watcher may outlive the application (a script outlives the launcher), so it holds the
  // shared record, not the watch.
  try {
    std::thread([shared = shared_] { shared->watch_until_none_left(); }).detach();
  } catch (const std::system_error&) {
    // The next watch starts it again; what was handed waits for it.
    std::lock_guard lock(shared_->mutex);
    shared_->watcher_runs = false;
  }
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
