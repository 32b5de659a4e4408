// The running-game check over the launching list: a launch still preparing counts only as the
// list's newest entry and only for 900 s; a launch with a process counts while that process
// lives (real child processes here).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "instance/modpack_update/../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/link/instance_lookup.hpp"
#include "platform/proc_pid_stat.hpp"
#include "platform/process_alive.hpp"
#include "support/eventually.hpp"

// Feeds hand-made launching lists to the running-game check, first as a pure function with a
// chosen clock and liveness test, then through the application handle. Entries with process id 0
// are judged by age and position, while those with a real id are judged by child processes that
// the tests spawn and kill. The fixture at the end registers a check whose list and clock are
// fixed, so the handle-based call sees the same kind of input.
extern char** environ;

namespace olvex::instance::modpack_update {
namespace {

// A child that sleeps until it is killed; reaped on destruction.
class Child {
 public:
  Child() {
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep_path, seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, sleep_path, nullptr, nullptr, argv, environ), 0);
  }
  ~Child() {
    // After reaping, the system may give the id to another process, so a second kill could hit a
    // stranger.
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Leaves the child as a zombie until reap() collects it: ended, but with its id still in the
  // process table.
  void kill_only() { ::kill(pid_, SIGKILL); }
  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

// Gives '?' when the stat text cannot be parsed, as with a process that no longer exists.
char proc_state(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const auto stat = platform::parse_proc_pid_stat(text.str());
  return stat ? stat->state : '?';
}

constexpr std::int64_t kNow = 1'700'000'000;

// Stands in where no process should matter, so that age and position alone decide.
bool nothing_alive(std::uint32_t) { return false; }

TEST(RunningGameCheckTest, ALaunchWithoutProcessCountsOnlyAsTheNewestEntryForUnder900Seconds) {
  struct Case {
    const char* what;
    std::vector<LaunchingEntry> entries;
    std::optional<std::int64_t> now;
    bool running;
  };
  const std::uint64_t now = kNow;
  // The limit is exclusive: 899 s counts, 900 s does not. A launch 30 s in the future counts,
  // which an unsigned now minus start would break by wrapping to a huge age. Without a usable
  // clock the age is not judged, so 5000 s still counts. With two launches of "a", the last entry
  // decides, and at 1000 s it is too old although the first is only 10 s old.
  const Case cases[] = {
      {"899 s old", {{"a", 0, now - 899}}, kNow, true},
      {"900 s old", {{"a", 0, now - 900}}, kNow, false},
      {"followed by another instance's launch", {{"a", 0, now - 899}, {"b", 0, now}}, kNow, false},
      {"made after now", {{"a", 0, now + 30}}, kNow, true},
      {"clock before 1970", {{"a", 0, now - 5000}}, std::nullopt, true},
      {"another instance only", {{"b", 0, now}}, kNow, false},
      {"the instance's older launch first", {{"a", 0, now - 10}, {"a", 0, now - 1000}}, kNow, false},
      {"empty list", {}, kNow, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game_counts_as_running(c.entries, "a", c.now, &nothing_alive), c.running) << c.what;
  }
}

TEST(RunningGameCheckTest, ALaunchWithAProcessCountsWhileItLives) {
  Child live;
  Child ended;
  ended.kill_only();
  ended.reap();
  Child zombie;
  zombie.kill_only();
  // The kill takes effect asynchronously, so wait for state Z; otherwise the zombie case might
  // still see a live process.
  ASSERT_TRUE(test::eventually([&] { return proc_state(zombie.pid()) == 'Z'; }));

  const auto alive = [](std::uint32_t pid) { return platform::process_alive(pid); };
  struct Case {
    const char* what;
    std::vector<LaunchingEntry> entries;
    bool running;
  };
  // A start time of 1 is far beyond 900 s before kNow, so the rows that count do so through the
  // process alone, wherever the entry stands in the list.
  const Case cases[] = {
      {"live process", {{"a", live.pid(), 1}}, true},
      {"live process of an old launch in the middle", {{"a", live.pid(), 1}, {"b", 0, 2}}, true},
      {"ended process", {{"a", ended.pid(), 1}}, false},
      {"ended, not yet reaped", {{"a", zombie.pid(), 1}}, false},
      {"another instance's live process", {{"b", live.pid(), 1}}, false},
      {"an ended one, then a live one", {{"a", ended.pid(), 1}, {"a", live.pid(), 2}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game_counts_as_running(c.entries, "a", kNow, alive), c.running) << c.what;
  }
}

class EnsureNotRunningTest : public helpers::testing::InstanceAppTest {
 protected:
  void register_list(std::vector<LaunchingEntry> entries, bool poisoned = false) {
    RunningGameCheck check;
    // The entries are captured by value because the callback runs after register_list has
    // returned.
    check.with_launching_states = [entries, poisoned](const RunningGameCheck::Visit& visit)
        -> utils::Result<void, std::string> {
      if (poisoned) return utils::fail(std::string("poisoned lock: another task failed inside"));
      visit(entries);
      return utils::ok;
    };
    // Fixes the clock at kNow, which makes the age of "b" below exactly 100 s.
    check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    handle().manage(std::move(check));
  }
  std::string outcome(std::string_view id) {
    auto checked = ensure_instance_not_running(handle(), id);
    return checked ? "ok" : checked.error().message;
  }
};

TEST_F(EnsureNotRunningTest, AnswersRunningForTheInstanceOnly) {
  Child game;
  // "a" counts through its live process although it is not the newest entry; "b" has no process
  // and counts as the newest one, under 900 s old.
  register_list({{"a", game.pid(), 1}, {"b", 0, static_cast<std::uint64_t>(kNow - 100)}});
  EXPECT_EQ(outcome("a"), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(outcome("b"), "MODPACK_UPDATE_RUNNING");
  EXPECT_EQ(outcome("c"), "ok");
}

TEST_F(EnsureNotRunningTest, APoisonedLaunchingListIsReported) {
  register_list({}, true);
  EXPECT_EQ(outcome("a"), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace olvex::instance::modpack_update
