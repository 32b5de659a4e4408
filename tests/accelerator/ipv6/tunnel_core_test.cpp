// The running core in the test's own process: its log's bound, and the end of every process it
// started, also those a killed launcher left behind for the next start.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accelerator/ipv6/core_log.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "platform/game_process.hpp"
#include "platform/process_alive.hpp"
#include "platform/process_tree.hpp"
#include "support/child_run.hpp"
#include "support/eventually.hpp"
#include "support/ipv6_namespace.hpp"
#include "support/process_threads.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace olvex::accelerator::ipv6 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// The fake core in a tunnel directory with a configuration it can listen by (any free ports).
// Where the test may, in the namespace the in-process starts use, so the launcher's thread that
// forks cores is made there.
class TunnelCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) space_.emplace(test::Ipv6Namespace::Route::FromUniqueLocal, true);
    fs::create_directories(root_);
    fs::copy_file(test::sibling_program("fake_core"), core_executable_path(root_));
    std::ofstream(root_ / "config.json") << R"({"external-controller":"127.0.0.1:0","mixed-port":0,"secret":"s"})";
  }
  void TearDown() override {
    if (core_) kill_core_process(*core_);
    space_.reset();
  }
  CoreProcess& launch(const std::map<std::string, std::optional<std::string>>& env) {
    test::ScopedEnvironment scoped(env);
    core_ = launch_tunnel_core(root_, mark_).value();
    return *core_;
  }

  test::TempDir dir_;
  fs::path root_ = dir_ / "ipv6";
  std::string mark_ = new_core_mark();
  std::optional<CoreProcess> core_;
  std::optional<test::Ipv6Namespace> space_;
};

// A core printing without pause keeps only its latest output, in two files of the limit at
// most; the next launch starts both afresh.
TEST_F(TunnelCoreTest, TheLogKeepsTheLatestOutputWithinItsLimit) {
  CoreProcess& core = launch({{"FAKE_CORE_CHATTER_BYTES", std::to_string(16 * kCoreLogLimit)}, {"FAKE_CORE_EXIT_CODE", "0"}});
  ASSERT_TRUE(core.process->wait_exited_for(60s).value());
  kill_core_process(core);
  const std::string log = read(root_ / "core.log");
  const std::string old = read(root_ / "core.log.1");
  EXPECT_LE(log.size(), kCoreLogLimit);
  EXPECT_LE(old.size(), kCoreLogLimit);
  // The older file was full when it was set aside; the newer ends with the last lines printed.
  EXPECT_GT(old.size(), kCoreLogLimit / 2);
  EXPECT_TRUE(log.ends_with("fake core: chatter done\nfake core: fatal: exiting with 0\nfake core: bye\n")) << log.substr(0, 200);

  core_.reset();
  launch({{"FAKE_CORE_EXIT_CODE", "3"}});
  ASSERT_TRUE(core_->process->wait_exited_for(10s).value());
  kill_core_process(*core_);
  EXPECT_FALSE(fs::exists(root_ / "core.log.1"));
  EXPECT_TRUE(read(root_ / "core.log").starts_with("fake core: starting in ")) << read(root_ / "core.log");
}

// A child in a session of its own and an orphan the core left end with it at the stop, and
// neither is left as a zombie.
TEST_F(TunnelCoreTest, TheStopEndsEveryProcessTheCoreStarted) {
  const fs::path pids = dir_ / "descendants";
  CoreProcess& core = launch({{"FAKE_CORE_DESCENDANTS", pids.string()}});
  ASSERT_TRUE(test::eventually([&] { return pids_in(pids).size() == 2; }, 10s));
  const std::vector<pid_t> left = pids_in(pids);
  for (pid_t pid : left) ASSERT_TRUE(platform::process_alive(static_cast<std::uint32_t>(pid))) << pid;
  const pid_t core_pid = core.process->pid();
  kill_core_process(core);
  core_.reset();
  for (pid_t pid : left) {
    EXPECT_FALSE(platform::process_alive(static_cast<std::uint32_t>(pid))) << pid;
    // Reaped: the launcher, their subreaper, holds no zombie of them.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
    if (platform::process_alive(static_cast<std::uint32_t>(pid))) ::kill(pid, SIGKILL);
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(core_pid)));
}

// An orphan of the core that ends while the tunnel runs does not stay a zombie of the launcher,
// its subreaper; a child the launcher started itself keeps its end for the code that waits.
TEST_F(TunnelCoreTest, AnAdoptedOrphanThatEndsIsReapedWhileTheCoreRuns) {
  const fs::path pids = dir_ / "orphan";
  CoreProcess& core = launch({{"FAKE_CORE_PASSING_ORPHAN", pids.string()}});
  platform::GameProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "exit 7"};
  auto own = platform::GameProcess::start(spec).value();
  ASSERT_TRUE(test::eventually([&] { return pids_in(pids).size() == 1; }, 10s));
  const pid_t orphan = pids_in(pids).front();
  EXPECT_TRUE(test::eventually([&] { return !fs::exists("/proc/" + std::to_string(orphan)); }, 15s))
      << "the orphan " << orphan << " is left as a zombie";
  EXPECT_FALSE(core.process->peek_exit().value().has_value()) << "the core ended";
  // Ended long enough for several looks of the reaper.
  ASSERT_TRUE(own->wait_exited_for(10s).value());
  std::this_thread::sleep_for(3 * platform::kAdoptedReapEvery);
  auto exit = own->reap();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(*exit, (platform::ProcessExit{7, false}));
}

// The thread that reaps the children the process adopted as a subreaper; none while it has none.
std::optional<std::string> reaper_thread() { return test::thread_named("adopted-reaper"); }

// An orphan adopted while the tunnel ran that outlives the stop (as a program that xdg-open
// started does) is waited for without looking at the process table again: the reaper sleeps
// until the orphan ends, reaps it and ends too.
TEST_F(TunnelCoreTest, AnOrphanThatOutlivesTheStopIsWaitedForWithoutPolling) {
  CoreProcess& core = launch({});
  const fs::path pid_file = dir_ / "orphan";
  platform::GameProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "sleep 60 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'"};
  auto shell = platform::GameProcess::start(spec).value();
  ASSERT_TRUE(shell->reap());
  ASSERT_EQ(pids_in(pid_file).size(), 1u);
  const pid_t orphan = pids_in(pid_file).front();
  kill_core_process(core);
  core_.reset();
  ASSERT_TRUE(platform::process_alive(static_cast<std::uint32_t>(orphan))) << "the stop ended an orphan it does not own";

  // Time for the reaper's last look at the process table, after which it only waits.
  std::this_thread::sleep_for(500ms);
  const auto thread = reaper_thread();
  ASSERT_TRUE(thread) << "no thread waits for the orphan";
  const std::uint64_t before = test::voluntary_sleeps_of(*thread);
  std::this_thread::sleep_for(3 * platform::kAdoptedReapEvery);
  EXPECT_EQ(test::voluntary_sleeps_of(*thread), before) << "the reaper still wakes to read the process table";

  ::kill(orphan, SIGKILL);
  EXPECT_TRUE(test::eventually([&] { return !fs::exists("/proc/" + std::to_string(orphan)); }, 5s))
      << "the orphan " << orphan << " is left as a zombie";
  EXPECT_TRUE(test::eventually([&] { return !reaper_thread(); }, 5s)) << "the reaper outlives the last orphan";
}

// What a killed launcher left: the next start ends the processes that carry the recorded mark,
// and no other, whatever the record names.
TEST(CoreLeftBehindTest, OnlyProcessesCarryingTheRecordedMarkAreEnded) {
  test::TempDir dir;
  const fs::path root = dir / "ipv6";
  fs::create_directories(root);
  const std::string mark = new_core_mark();
  // An orphan in the background of a shell that has gone, as a core's session child is once the
  // core is killed, with the environment entries it is given.
  const auto orphan = [&](const std::string& entry) {
    const fs::path pid_file = dir / ("pid-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    platform::GameProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", "setsid sleep 60 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'"};
    const std::size_t equals = entry.find('=');
    spec.added_env = {{entry.substr(0, equals), entry.substr(equals + 1)}, {"SHARED_BY_BOTH", "1"}};
    auto shell = platform::GameProcess::start(spec).value();
    EXPECT_TRUE(shell->reap());
    const std::vector<pid_t> pids = pids_in(pid_file);
    return pids.empty() ? pid_t{0} : pids.front();
  };
  const pid_t marked = orphan(mark);
  const pid_t other = orphan(new_core_mark());
  ASSERT_GT(marked, 0);
  ASSERT_GT(other, 0);
  const auto alive = [](pid_t pid) { return platform::process_alive(static_cast<std::uint32_t>(pid)); };

  // Records that name no mark of this launcher's form end nothing, however many processes carry
  // what they name.
  for (const char* record : {R"({"mark":"SHARED_BY_BOTH=1"})", R"({"mark":"OLVEX_TUNNEL_RUN="})", R"({"mark":""})",
                             R"({"other":1})", "not json"}) {
    SCOPED_TRACE(record);
    std::ofstream(root / "core-run.json", std::ios::trunc) << record;
    end_core_left_behind(root);
    EXPECT_FALSE(fs::exists(root / "core-run.json"));
    EXPECT_TRUE(alive(marked));
    EXPECT_TRUE(alive(other));
  }

  ASSERT_TRUE(write_core_record(root, mark));
  struct stat info{};
  ASSERT_EQ(::stat((root / "core-run.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  end_core_left_behind(root);
  EXPECT_TRUE(test::eventually([&] { return !alive(marked); }, 5s));
  EXPECT_TRUE(alive(other));
  EXPECT_FALSE(fs::exists(root / "core-run.json"));
  // No record: nothing to do.
  end_core_left_behind(root);
  EXPECT_TRUE(alive(other));
  ::kill(other, SIGKILL);
  ::kill(marked, SIGKILL);
}

}  // namespace
}  // namespace olvex::accelerator::ipv6
