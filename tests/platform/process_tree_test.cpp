// The reaping of the children the process adopted as a child subreaper, once it is none any
// more, where the watch through a pidfd each cannot be had: too many orphans for the watch, or no
// descriptor left for one of them. The reaper then reads the process table once a second.

#include "platform/process_tree.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/game_process.hpp"
#include "platform/proc_pid_stat.hpp"
#include "support/eventually.hpp"
#include "support/process_threads.hpp"
#include "support/temp_dir.hpp"

namespace olvex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool adopted_reaper_runs() { return test::thread_named("adopted-reaper").has_value(); }

// Still in the process table: running, or ended and not reaped.
bool listed(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// The pidfds the process holds.
std::size_t pidfds_held() {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == "anon_inode:[pidfd]") ++count;
  }
  return count;
}

int highest_open_fd() {
  int highest = 2;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  return highest;
}

// Every descriptor the process may still open but `left`, held until the end of the scope.
class DescriptorsTaken {
 public:
  explicit DescriptorsTaken(int left) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    // A low limit first, so that few descriptors fill the table.
    rlimit lower = before_;
    lower.rlim_cur = std::min<rlim_t>(before_.rlim_cur, static_cast<rlim_t>(highest_open_fd()) + 32);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    for (int i = 0; i < left && !taken_.empty(); ++i) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorsTaken() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &before_);
    for (const int fd : taken_) ::close(fd);
  }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

 private:
  rlimit before_{};
  bool lowered_ = false;
  std::vector<int> taken_;
};

class AdoptedReaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(adopted_reaper_runs()) << "a reaper from before runs";
    ASSERT_TRUE(set_child_subreaper(true));
  }
  void TearDown() override {
    (void)set_child_subreaper(false);
    for (const pid_t pid : sleepers_) ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::eventually([&] { return std::none_of(sleepers_.begin(), sleepers_.end(), listed); }, 15s))
        << "an orphan is left as a zombie";
    EXPECT_TRUE(test::eventually([] { return !adopted_reaper_runs(); }, 15s)) << "the reaper outlives the last orphan";
  }

  // `count` sleeping processes whose shell ends at once, so that they come to the test process,
  // in the order of their pids.
  std::vector<pid_t> adopt_sleepers(std::size_t count) {
    const fs::path pid_file = dir_ / "sleepers";
    GameProcessSpec spec;
    spec.argv = {"/bin/sh", "-c",
                 "i=0; while [ $i -lt " + std::to_string(count) +
                     " ]; do sleep 600 </dev/null >/dev/null 2>&1 & echo $!; i=$((i+1)); done > '" +
                     pid_file.string() + "'"};
    {
      auto shell = GameProcess::start(spec);
      if (!shell) {
        ADD_FAILURE() << shell.error();
        return {};
      }
      auto ended = (*shell)->reap();
      EXPECT_TRUE(ended) << ended.error();
    }
    std::vector<pid_t> pids;
    std::ifstream in(pid_file);
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    sleepers_.insert(sleepers_.end(), pids.begin(), pids.end());
    EXPECT_EQ(pids.size(), count);
    for (const pid_t pid : pids) {
      const auto stat = read_proc_pid_stat(pid);
      EXPECT_TRUE(stat && stat->ppid == ::getpid()) << pid << " was not adopted";
    }
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  test::TempDir dir_;
  std::vector<pid_t> sleepers_;
};

// Past the watch's limit the reaper holds no descriptor for any of them, yet reaps each one that
// ends while more than the limit still run, and ends after the last.
TEST_F(AdoptedReaperTest, PastTheWatchLimitTheOrphansThatEndAreReapedFromTheTable) {
  const std::vector<pid_t> sleepers = adopt_sleepers(kAdoptedWatchLimit + 4);
  ASSERT_EQ(sleepers.size(), kAdoptedWatchLimit + 4);
  ASSERT_TRUE(set_child_subreaper(false));
  // Time for the reaper's looks at the table.
  std::this_thread::sleep_for(2 * kAdoptedReapEvery);
  EXPECT_EQ(pidfds_held(), 0u);
  ASSERT_TRUE(adopted_reaper_runs()) << "the reaper left its orphans";

  const std::vector<pid_t> ending(sleepers.begin(), sleepers.begin() + 3);
  for (const pid_t pid : ending) ::kill(pid, SIGKILL);
  EXPECT_TRUE(test::eventually([&] { return std::none_of(ending.begin(), ending.end(), listed); }, 10s))
      << "an orphan that ended is left as a zombie while more than the watch takes still run";
  EXPECT_TRUE(std::all_of(sleepers.begin() + 3, sleepers.end(), listed));
  EXPECT_TRUE(adopted_reaper_runs());
}

// The watch opens a pidfd for each orphan in the order of their pids; with two descriptors left
// (both of which the reaper's reading of the table takes in turn) the third finds none. The
// orphan it could not watch is still reaped when it ends, the others still running.
TEST_F(AdoptedReaperTest, AnOrphanWithoutAPidfdIsReapedFromTheTable) {
  const std::vector<pid_t> sleepers = adopt_sleepers(3);
  ASSERT_EQ(sleepers.size(), 3u);
  {
    DescriptorsTaken taken(2);
    ASSERT_TRUE(set_child_subreaper(false));
    // Time for the reaper to settle into its wait.
    std::this_thread::sleep_for(2 * kAdoptedReapEvery);
    ::kill(sleepers.back(), SIGKILL);
    EXPECT_TRUE(test::eventually([&] { return !listed(sleepers.back()); }, 10s))
        << "the orphan the watch found no descriptor for is left as a zombie";
    EXPECT_TRUE(listed(sleepers[0]) && listed(sleepers[1]));
  }
  EXPECT_TRUE(adopted_reaper_runs());
}

}  // namespace
}  // namespace olvex::platform
