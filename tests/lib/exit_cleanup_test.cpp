#include "lib/exit_cleanup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shell/shell_test_app.hpp"

namespace olvex::lib {
namespace {

using namespace std::chrono_literals;

TEST(ExitRequestLineTest, ShowsTheCodeInItsDebugForm) {
  EXPECT_EQ(exit_request_line(std::nullopt), "Launcher exit requested with code None; restoring network state");
  EXPECT_EQ(exit_request_line(0), "Launcher exit requested with code Some(0); restoring network state");
  EXPECT_EQ(exit_request_line(-3), "Launcher exit requested with code Some(-3); restoring network state");
}

TEST(ExitCleanupStepsTest, KeepTheirOrderAndLimits) {
  auto steps = exit_cleanup_steps();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].limit, runtime::Duration(10s));
  EXPECT_FALSE(steps[1].limit.has_value());
  EXPECT_EQ(steps[2].limit, runtime::Duration(2s));
}

// What the scripted steps did, shared with their static bodies.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  std::atomic<bool> release_slow{false};
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return entries;
  }
};
Journal* journal = nullptr;

boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> hangs(shell::AppHandle) {
  journal->add("hang started");
  co_await sleep_for(1h);
  journal->add("hang finished");
}
boost::asio::awaitable<void> throws(shell::AppHandle) {
  journal->add("throws");
  throw std::runtime_error("step failed");
  co_return;
}
boost::asio::awaitable<void> records(shell::AppHandle) {
  journal->add("records");
  co_return;
}
boost::asio::awaitable<void> waits_for_release(shell::AppHandle) {
  journal->add("slow started");
  while (!journal->release_slow.load()) co_await sleep_for(5ms);
  journal->add("slow finished");
}

class ExitProcedureTest : public ::testing::Test {
 protected:
  void SetUp() override { journal = &log; }
  void TearDown() override { journal = nullptr; }
  Journal log;
  shell::test::TestShell shell;
};

TEST_F(ExitProcedureTest, PostponesTheFirstRequestAndExitsWithItsCodeAfterTheSteps) {
  // A step past its limit is abandoned, a failing one is swallowed, and the rest still run.
  static constexpr ExitCleanupStep steps[] = {
      {"hangs", runtime::Duration(50ms), hangs},
      {"not built", runtime::Duration(10s), nullptr},
      {"throws", std::nullopt, throws},
      {"records", runtime::Duration(2s), records},
  };
  ExitProcedure procedure(steps);
  shell::App app = shell.build();
  shell::AppHandle handle = app.handle();
  std::vector<std::optional<int>> requests;
  handle.request_exit(3);
  const auto started = std::chrono::steady_clock::now();
  const int code = app.run([&](shell::AppHandle& h, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::ExitRequested) requests.push_back(event.code);
    handle_run_event(procedure, h, event);
  });
  EXPECT_EQ(code, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(procedure.started());
  EXPECT_EQ(log.get(), (std::vector<std::string>{"hang started", "throws", "records"}));
  // The clean-up's own request is the second, and it went through.
  EXPECT_EQ(requests, (std::vector<std::optional<int>>{3, 3}));
}

TEST_F(ExitProcedureTest, WithoutACodeTheExitCodeIsZero) {
  static constexpr ExitCleanupStep steps[] = {{"records", std::nullopt, records}};
  ExitProcedure procedure(steps);
  shell::App app = shell.build();
  app.handle().request_exit();
  EXPECT_EQ(app.run([&](shell::AppHandle& h, shell::RunEvent& e) { handle_run_event(procedure, h, e); }), 0);
  EXPECT_EQ(log.get(), std::vector<std::string>{"records"});
}

TEST_F(ExitProcedureTest, ASecondRequestDuringTheCleanUpExitsAtOnce) {
  static constexpr ExitCleanupStep steps[] = {
      {"slow", std::nullopt, waits_for_release},
      {"records", std::nullopt, records},
  };
  ExitProcedure procedure(steps);
  shell::App app = shell.build();
  shell::AppHandle handle = app.handle();
  handle.request_exit();
  int requests = 0;
  const int code = app.run([&](shell::AppHandle& h, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::ExitRequested && ++requests == 1) {
      handle_run_event(procedure, h, event);
      // The page asks again while the slow step still runs.
      auto again = h;
      h.run_on_main([again] {
        ASSERT_TRUE(shell::test::eventually([] { return journal->get().size() == 1; }));
        again.request_exit(5);
      });
      return;
    }
    handle_run_event(procedure, h, event);
  });
  EXPECT_EQ(code, 5);
  // The loop's end stopped the clean-up where it stood: the remaining steps never run.
  log.release_slow = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.get(), std::vector<std::string>{"slow started"});
}

TEST_F(ExitProcedureTest, ARestartIsNotHeldBack) {
  static constexpr ExitCleanupStep steps[] = {{"slow", std::nullopt, waits_for_release}};
  ExitProcedure procedure(steps);
  shell::App app = shell.build();
  app.handle().request_restart();
  EXPECT_EQ(app.run([&](shell::AppHandle& h, shell::RunEvent& e) { handle_run_event(procedure, h, e); }),
            shell::kRestartExitCode);
  // The clean-up was started anyway.
  EXPECT_TRUE(procedure.started());
  // Whether it got going before the end stopped it is a race; let it end before the journal goes.
  log.release_slow = true;
  std::this_thread::sleep_for(100ms);
}

}  // namespace
}  // namespace olvex::lib
