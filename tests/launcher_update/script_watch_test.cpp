// The watch of the processes an installation started: each is reaped as it ends, the waiting
// one can be ended, and however many are watched at once they cost one thread between them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "launcher_update/script_watch.hpp"
#include "support/eventually.hpp"

namespace olvex::launcher_update {
namespace {

// A `sleep` leading a process group of its own, as the started scripts and installers do.
long start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Here too, so that the group is there before either side goes on.
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

// Gone from the process table: reaped, not a zombie. (A zombie still takes a signal 0.)
bool reaped(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Kills what a failed test left running, and reaps it if the watch did not.
class Sleepers {
 public:
  ~Sleepers() {
    for (const long pid : pids) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
    }
  }
  std::vector<long> pids;
};

TEST(ScriptWatchTest, ProcessesWatchedAtOnceShareOneThreadAndEachIsReapedAsItEnds) {
  constexpr std::size_t kProcesses = 8;
  ScriptWatch watch;
  Sleepers sleepers;
  const std::size_t before = threads_of_this_process();
  for (std::size_t i = 0; i < kProcesses; ++i) {
    sleepers.pids.push_back(start_sleeper());
    ASSERT_GT(sleepers.pids.back(), 0);
    watch.watch(sleepers.pids.back(), false);
  }
  // One watcher for them all; a little room for a thread the test program starts meanwhile.
  EXPECT_LE(threads_of_this_process(), before + 2);

  // In another order than they were watched; each is reaped while the others still run.
  for (std::size_t i = kProcesses; i-- > 0;) {
    const long pid = sleepers.pids[(i * 3) % kProcesses];
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0) << i;
    EXPECT_TRUE(test::eventually([&] { return reaped(pid); })) << "process " << i << " stays a zombie";
  }

  // With nothing left to watch the watcher ends; a process watched later gets a watcher again.
  EXPECT_TRUE(test::eventually([&] { return threads_of_this_process() <= before; }));
  const long later = start_sleeper();
  sleepers.pids.push_back(later);
  watch.watch(later, false);
  ASSERT_EQ(::kill(static_cast<pid_t>(later), SIGKILL), 0);
  EXPECT_TRUE(test::eventually([&] { return reaped(later); }));
}

TEST(ScriptWatchTest, EndingTheWaitingScriptLeavesTheOthersWatched) {
  ScriptWatch watch;
  Sleepers sleepers;
  const long installer = start_sleeper();
  const long waiting = start_sleeper();
  sleepers.pids = {installer, waiting};
  watch.watch(installer, false);
  watch.watch(waiting, true);

  watch.end_waiting();
  EXPECT_TRUE(reaped(waiting)) << "ended and reaped before end_waiting returns";
  EXPECT_FALSE(reaped(installer));
  watch.end_waiting();
  EXPECT_FALSE(reaped(installer)) << "only the waiting script is ended";

  ASSERT_EQ(::kill(static_cast<pid_t>(installer), SIGKILL), 0);
  EXPECT_TRUE(test::eventually([&] { return reaped(installer); }));
}

}  // namespace
}  // namespace olvex::launcher_update
