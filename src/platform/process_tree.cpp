#include "platform/process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/pidfd.hpp"
#include "platform/proc_pid_stat.hpp"
#include "utils/regular_file.hpp"

namespace olvex::platform {
namespace {

// Each round stops every process found, so only those started during the scan before are new in
// the next; a tree that still grows after this many rounds is killed as far as it is known.
constexpr int kFreezeRounds = 64;
// The kernel keeps a program's environment within a quarter of its stack limit (2 MiB at the
// usual 8 MiB); what lies past this is not read.
constexpr std::size_t kEnvironLimit = std::size_t{4} << 20;

struct Entry {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::uint64_t start = 0;
  char state = '?';
};

// Up to `limit` bytes of a /proc file; empty when it cannot be read.
std::string read_proc(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  auto text = utils::read_up_to(fd, limit);
  return text ? std::move(*text) : std::string();
}

std::optional<Entry> read_entry(pid_t pid) {
  const auto stat = read_proc_pid_stat(pid);
  if (!stat || !stat->ppid || !stat->start_ticks) return std::nullopt;
  return Entry{pid, *stat->ppid, *stat->start_ticks, stat->state};
}

bool ended_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

bool owned_by_caller(pid_t pid) {
  struct stat info{};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool environment_holds(pid_t pid, std::string_view mark) {
  const std::string environ = read_proc("/proc/" + std::to_string(pid) + "/environ", kEnvironLimit);
  std::string_view rest(environ);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (rest.substr(0, end) == mark) return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// The entries of the process table that `keep` takes.
template <typename Keep>
std::vector<Entry> process_table(Keep&& keep) {
  std::vector<Entry> entries;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return entries;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name(item->d_name);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    auto entry = read_entry(static_cast<pid_t>(std::stol(std::string(name))));
    if (entry && keep(*entry)) entries.push_back(*entry);
  }
  ::closedir(dir);
  return entries;
}

// The live processes of the caller's user, the caller aside.
std::vector<Entry> live_processes() {
  const pid_t self = ::getpid();
  return process_table([self](const Entry& entry) {
    return entry.pid != self && !ended_state(entry.state) && owned_by_caller(entry.pid);
  });
}

struct Held {
  std::uint64_t start = 0;
  int pidfd = -1;
};

// The children the process started itself, by pid with their start time (0 when it could not be
// read: the pid alone then names the child). An entry goes once its pid is no child of the
// process with that start any more, so they are as many as the children not yet reaped.
struct OwnChildren {
  std::mutex mutex;
  std::map<pid_t, std::uint64_t> started;
};

// Never destroyed: a child may be started or reaped while the process exits.
OwnChildren& own_children() {
  static auto* children = new OwnChildren;
  return *children;
}

// The children of the process, ended ones included, from the whole process table.
std::vector<Entry> own_process_children() {
  const pid_t self = ::getpid();
  return process_table([self](const Entry& entry) { return entry.ppid == self; });
}

// With the lock held: the entries whose child is gone or whose pid another process has now, by
// what `entry_of` finds for a pid in the process table.
template <typename EntryOf>
void forget_reaped(std::map<pid_t, std::uint64_t>& started, EntryOf&& entry_of) {
  const pid_t self = ::getpid();
  std::erase_if(started, [self, &entry_of](const auto& own) {
    const std::optional<Entry> child = entry_of(own.first);
    return !child || child->ppid != self || (own.second != 0 && child->start != own.second);
  });
}

// With the lock of the own children held: the children of the process that no start noted, the
// ended ones reaped. Answers the live ones. The process table is read once, for the noted
// children as well.
std::vector<Entry> reap_ended_adopted() {
  auto& started = own_children().started;
  std::vector<Entry> children = own_process_children();
  std::sort(children.begin(), children.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
  forget_reaped(started, [&children](pid_t pid) -> std::optional<Entry> {
    const auto found = std::lower_bound(children.begin(), children.end(), pid,
                                        [](const Entry& child, pid_t wanted) { return child.pid < wanted; });
    if (found == children.end() || found->pid != pid) return std::nullopt;
    return *found;
  });
  std::vector<Entry> live;
  for (const Entry& child : children) {
    const auto own = started.find(child.pid);
    if (own != started.end() && (own->second == 0 || own->second == child.start)) continue;
    if (!ended_state(child.state)) {
      live.push_back(child);
      continue;
    }
    // No start noted it and none can while the lock is held: no one else waits for it.
    int status = 0;
    while (::waitpid(child.pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
  }
  return live;
}

// The thread that reaps adopted children. While the process is a subreaper it reads the process
// table every kAdoptedReapEvery, as a new orphan may come at any time; once it is none, no child
// can be adopted any more, so the ones already adopted are all there will be: each is watched
// through a pidfd and reaped as it ends, with no further reading of the table, and the thread
// ends with the last of them.
struct AdoptedReaper {
  std::mutex mutex;
  std::condition_variable changed;
  bool subreaper = false;
  bool running = false;
  // Written when the process becomes a subreaper, which ends the watch of the pidfds.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

AdoptedReaper& adopted_reaper() {
  static auto* reaper = new AdoptedReaper;
  return *reaper;
}

// The adopted children that still run, each through a pidfd; none when they are more than the
// watch takes or a pidfd cannot be had (the table is read once a second then).
std::optional<std::vector<int>> watch_adopted() {
  std::lock_guard lock(own_children().mutex);
  const std::vector<Entry> live = reap_ended_adopted();
  if (live.size() > kAdoptedWatchLimit) return std::nullopt;
  std::vector<int> pidfds;
  for (const Entry& child : live) {
    // An unreaped child keeps its pid, and only this thread reaps it.
    const int pidfd = open_pidfd(child.pid);
    if (pidfd < 0) {
      for (const int open : pidfds) ::close(open);
      return std::nullopt;
    }
    pidfds.push_back(pidfd);
  }
  return pidfds;
}

// Waits on the pidfds, reaping each child as it ends, until none is left or the process is a
// subreaper again; closes what it leaves. False when the wait itself failed.
bool reap_watched(AdoptedReaper& reaper, std::vector<int>& pidfds) {
  // Without its wake the wait looks at the subreaper flag once a second.
  const int timeout = reaper.wake < 0 ? static_cast<int>(std::chrono::milliseconds(kAdoptedReapEvery).count()) : -1;
  bool waited = true;
  while (!pidfds.empty()) {
    std::vector<pollfd> ready{{reaper.wake, POLLIN, 0}};
    for (const int pidfd : pidfds) ready.push_back({pidfd, POLLIN, 0});
    if (::poll(ready.data(), ready.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      waited = false;
      break;
    }
    if (reaper.wake < 0) {
      std::lock_guard lock(reaper.mutex);
      if (reaper.subreaper) break;
    }
    if (ready.front().revents != 0) {
      std::uint64_t count = 0;
      (void)::read(reaper.wake, &count, sizeof count);
      std::lock_guard lock(reaper.mutex);
      if (reaper.subreaper) break;
    }
    std::vector<int> left;
    for (std::size_t at = 1; at < ready.size(); ++at) {
      if (ready[at].revents == 0) {
        left.push_back(ready[at].fd);
        continue;
      }
      siginfo_t info{};
      while (::waitid(kPidfdId, static_cast<id_t>(ready[at].fd), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) {
      }
      ::close(ready[at].fd);
    }
    pidfds = std::move(left);
  }
  for (const int pidfd : pidfds) ::close(pidfd);
  pidfds.clear();
  return waited;
}

void reap_adopted_while_needed(AdoptedReaper& reaper) {
  ::pthread_setname_np(::pthread_self(), "adopted-reaper");
  std::unique_lock lock(reaper.mutex);
  while (true) {
    if (reaper.subreaper) {
      reaper.changed.wait_for(lock, kAdoptedReapEvery);
      lock.unlock();
      (void)reap_adopted_children();
      lock.lock();
      continue;
    }
    lock.unlock();
    auto watched = watch_adopted();
    if (!watched) {
      lock.lock();
      reaper.changed.wait_for(lock, kAdoptedReapEvery);
      continue;
    }
    const bool none = watched->empty();
    const bool waited = reap_watched(reaper, *watched);
    lock.lock();
    if (none && !reaper.subreaper) {
      reaper.running = false;
      return;
    }
    if (!waited) reaper.changed.wait_for(lock, kAdoptedReapEvery);
  }
}

}  // namespace

OwnChildStart::OwnChildStart() : lock_(own_children().mutex) {}

void OwnChildStart::started(pid_t pid) {
  if (pid <= 0) return;
  auto& started = own_children().started;
  // The child is not reaped yet, so the pid is still its own.
  const auto entry = read_entry(pid);
  started[pid] = entry ? entry->start : 0;
  // Pruned at every start, so the map stays as small as the children not yet reaped.
  forget_reaped(started, read_entry);
}

std::size_t reap_adopted_children() {
  std::lock_guard lock(own_children().mutex);
  return reap_ended_adopted().size();
}

bool set_child_subreaper(bool on) {
  const bool taken = ::prctl(PR_SET_CHILD_SUBREAPER, on ? 1UL : 0UL, 0UL, 0UL, 0UL) == 0;
  AdoptedReaper& reaper = adopted_reaper();
  std::lock_guard lock(reaper.mutex);
  reaper.subreaper = on && taken;
  if (reaper.subreaper && !reaper.running) {
    reaper.running = true;
    std::thread([&reaper] { reap_adopted_while_needed(reaper); }).detach();
  }
  // Woken at the end as well, so what the end left is reaped at once.
  reaper.changed.notify_all();
  if (reaper.subreaper) {
    const std::uint64_t one = 1;
    (void)::write(reaper.wake, &one, sizeof one);
  }
  return taken;
}

bool executable_in_use(const std::filesystem::path& path) {
  struct stat file{};
  if (::stat(path.c_str(), &file) != 0) return false;
  for (const Entry& entry : live_processes()) {
    struct stat running{};
    if (::stat(("/proc/" + std::to_string(entry.pid) + "/exe").c_str(), &running) == 0 && running.st_dev == file.st_dev &&
        running.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

std::size_t end_process_tree(pid_t root, std::string_view mark, std::chrono::milliseconds limit) {
  std::map<pid_t, Held> held;
  // Opens a pidfd, checks that it names the process that was found, and stops it.
  const auto hold = [&held](const Entry& found) {
    if (auto known = held.find(found.pid); known != held.end() && known->second.start == found.start) return false;
    const int pidfd = open_pidfd(found.pid);
    if (pidfd < 0) return false;
    const auto again = read_entry(found.pid);
    if (!again || again->start != found.start || ended_state(again->state) || send_pidfd_signal(pidfd, SIGSTOP) != 0) {
      ::close(pidfd);
      return false;
    }
    if (auto known = held.find(found.pid); known != held.end()) ::close(known->second.pidfd);
    held[found.pid] = Held{found.start, pidfd};
    return true;
  };
  for (int round = 0; round < kFreezeRounds; ++round) {
    const std::vector<Entry> entries = live_processes();
    std::multimap<pid_t, const Entry*> children;
    for (const Entry& entry : entries) children.emplace(entry.ppid, &entry);
    std::vector<const Entry*> found;
    // Down the parent links from the root and from every process held: a held process is
    // stopped, so its children stay its own.
    std::vector<pid_t> parents;
    if (root > 0) parents.push_back(root);
    for (const auto& [pid, ignored] : held) parents.push_back(pid);
    for (std::size_t at = 0; at < parents.size(); ++at) {
      auto [first, last] = children.equal_range(parents[at]);
      for (auto it = first; it != last; ++it) {
        found.push_back(it->second);
        parents.push_back(it->second->pid);
      }
    }
    for (const Entry& entry : entries) {
      if (entry.pid == root) found.push_back(&entry);
      else if (!mark.empty() && environment_holds(entry.pid, mark)) found.push_back(&entry);
    }
    bool new_one = false;
    for (const Entry* entry : found) new_one = hold(*entry) || new_one;
    if (!new_one) break;
  }
  for (auto& [pid, one] : held) (void)send_pidfd_signal(one.pidfd, SIGKILL);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto& [pid, one] : held) {
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{one.pidfd, POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (got >= 0 || errno != EINTR) break;
    }
  }
  // Every one that has ended has handed its children on by now: those that came to the caller
  // are reaped. Another's child, or one still ending, answers ECHILD or nothing.
  for (auto& [pid, one] : held) {
    if (pid != root) {
      siginfo_t info{};
      while (::waitid(kPidfdId, static_cast<id_t>(one.pidfd), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) {
      }
    }
    ::close(one.pidfd);
  }
  return held.size();
}

}  // namespace olvex::platform
