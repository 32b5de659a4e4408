/*
 * Races an operation against a time limit and checks both outcomes, along with exceptions and
 * cancellation from outside. Virtual time makes the elapsed time exact, and time.sleepers() shows
 * whether the losing side's sleep was withdrawn.
 */
#include "runtime/timeout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::make_runtime;
using test::SetOnDestroy;

// The guard lives in the coroutine frame, so the flag is set whether the sleep finishes or is
// cancelled.
asio::awaitable<int> slow_value(Sleeper& sleeper, Duration delay, int value, std::atomic<bool>* torn_down) {
  SetOnDestroy guard{torn_down};
  co_await sleeper.sleep(delay);
  co_return value;
}

TEST(TimeoutTest, FiresAndCancelsTheOperation) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  std::atomic<bool> torn_down{false};
  const TimePoint start = time.now();
  auto result = rt->block_on([&]() -> asio::awaitable<utils::Result<int, TimedOut>> {
    auto r = co_await with_timeout(slow_value(time, 10s, 1, &torn_down), 1s, time);
    // By the time the answer is in, the operation is gone.
    EXPECT_TRUE(torn_down);
    co_return r;
  }());
  // The outer result is the join, the inner one the time-out's answer.
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(olvex_message(result->error()), "deadline has elapsed");
  // Exactly the 1 s limit: the operation's 10 s sleep was dropped, not waited out.
  EXPECT_EQ(time.now() - start, 1s);
  EXPECT_EQ(time.sleepers(), 0u);
}

TEST(TimeoutTest, QuickWorkWinsAndTheTimerIsCancelled) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  std::atomic<bool> torn_down{false};
  const TimePoint start = time.now();
  auto result = rt->block_on(with_timeout(slow_value(time, 1s, 5, &torn_down), 10s, time));
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(result->value(), 5);
  EXPECT_EQ(time.now() - start, 1s) << "the time-out sleep ran out instead of being cancelled";
  EXPECT_EQ(time.sleepers(), 0u);
}

TEST(TimeoutTest, QuickWorkOnRealTimeReturnsWithoutWaitingForTheLimit) {
  auto rt = make_runtime();
  auto result = rt->block_on(with_timeout(
      []() -> asio::awaitable<void> { co_return; }(), std::chrono::hours(1), real_sleeper()));
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
}

TEST(TimeoutTest, AnExceptionFromTheOperationPassesThrough) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  auto joined = rt->block_on(with_timeout(
      []() -> asio::awaitable<int> {
        // The co_return below is never reached, but it makes the lambda a coroutine, so the
        // exception is thrown inside the operation and not while the arguments are built.
        throw std::runtime_error("inner failure");
        co_return 0;
      }(),
      10s, time));
  // The failure appears in the join, as a panic, and not as a TimedOut.
  ASSERT_FALSE(joined);
  ASSERT_TRUE(joined.error().panic_message);
  EXPECT_EQ(*joined.error().panic_message, "inner failure");
}

TEST(TimeoutTest, CancellingTheCallerCancelsBothSides) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  std::atomic<bool> torn_down{false};
  auto caller = rt->spawn(with_timeout(slow_value(time, 10s, 1, &torn_down), 5s, time));
  // Two sleepers mean that both the 10 s operation and the 5 s limit are pending, so the abort
  // must end both. Nothing here advances the manual clock, so neither can finish first.
  ASSERT_TRUE(test::eventually([&] { return time.sleepers() == 2; }));
  caller.abort();
  EXPECT_TRUE(std::move(caller).wait().error().is_cancelled());
  EXPECT_TRUE(torn_down);
  EXPECT_EQ(time.sleepers(), 0u);
}

}  // namespace
}  // namespace olvex::runtime
