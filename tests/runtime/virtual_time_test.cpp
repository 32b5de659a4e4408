/*
 * Drives VirtualTime through runtime tasks, then puts Interval on top of it. In the default mode
 * long sleeps under block_on end without any call to advance; in manual mode the clock moves only
 * through advance. The manual tests with a spawned task share one order: spawn it, wait until
 * sleepers() shows that it is asleep, then advance. Advancing sooner would move the clock before
 * the sleep begins, and its deadline would land later.
 */
#include "runtime/virtual_time.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "runtime/interval.hpp"
#include "runtime/runtime.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::eventually;
using test::make_runtime;

TEST(VirtualTimeTest, LongSleepsEndAtOnceWithTheClockMovedExactly) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  const TimePoint start = time.now();
  EXPECT_EQ(start, VirtualTime::start_time());
  auto woke_at = rt->block_on([&]() -> asio::awaitable<std::vector<Duration>> {
    std::vector<Duration> marks;
    co_await time.sleep(1h);
    marks.push_back(time.now() - start);
    co_await time.sleep(30min);
    marks.push_back(time.now() - start);
    co_await time.sleep(Duration::zero());
    marks.push_back(time.now() - start);
    co_return marks;
  }());
  // A zero sleep must not move the clock: the marks are 1h, 1h + 30min = 90min, and 90min again.
  EXPECT_EQ(woke_at.value(), (std::vector<Duration>{1h, 90min, 90min}));
}

TEST(VirtualTimeTest, SleepersWakeInDeadlineOrderThenArrivalOrder) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<JoinHandle<void>> tasks;
  const struct {
    int label;
    Duration delay;
  } sleepers[] = {{1, 3s}, {2, 1s}, {3, 2s}, {4, 1s}};
  for (const auto& s : sleepers) {
    tasks.push_back(rt->spawn([&, s]() -> asio::awaitable<void> {
      co_await time.sleep(s.delay);
      std::lock_guard lock(mutex);
      order.push_back(s.label);
    }));
    // Wait for each sleeper before spawning the next. Otherwise the tasks could register in any
    // order, and labels 2 and 4, both due at 1s, could swap.
    const std::size_t expected = tasks.size();
    ASSERT_TRUE(eventually([&] { return time.sleepers() == expected; }));
  }
  time.advance(3s);
  for (auto& t : tasks) ASSERT_TRUE(std::move(t).wait());
  EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 1}));
}

TEST(VirtualTimeTest, ManualTimeMovesOnlyWhenTheTestAdvancesIt) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  auto sleeper = rt->spawn([&]() -> asio::awaitable<TimePoint> {
    co_await time.sleep(10s);
    co_return time.now();
  });
  ASSERT_TRUE(eventually([&] { return time.sleepers() == 1; }));
  time.advance(5s);
  // Lets the runtime settle first, so that the sleeper cannot look unfinished merely because a
  // wake-up had not run yet.
  rt->wait_until_idle();
  EXPECT_FALSE(sleeper.is_finished());
  EXPECT_EQ(time.now() - VirtualTime::start_time(), 5s);
  time.advance(5s);
  EXPECT_EQ(std::move(sleeper).wait().value() - VirtualTime::start_time(), 10s);
}

TEST(VirtualTimeTest, OneAdvanceWakesATaskThatSleepsAgainWithinTheSpan) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  auto looping = rt->spawn([&]() -> asio::awaitable<std::vector<Duration>> {
    std::vector<Duration> marks;
    for (int i = 0; i < 3; ++i) {
      co_await time.sleep(2s);
      marks.push_back(time.now() - VirtualTime::start_time());
    }
    co_return marks;
  });
  ASSERT_TRUE(eventually([&] { return time.sleepers() == 1; }));
  // Each new sleep counts from the last wake-up, so 7s holds wake-ups at 2s, 4s and 6s. The clock
  // still ends at 7s, though nothing is due there.
  time.advance(7s);
  EXPECT_EQ(std::move(looping).wait().value(), (std::vector<Duration>{2s, 4s, 6s}));
  EXPECT_EQ(time.now() - VirtualTime::start_time(), 7s);
}

TEST(VirtualTimeTest, ACancelledSleepLeavesNoSleeperBehind) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  auto sleeper = rt->spawn(time.sleep(1h));
  ASSERT_TRUE(eventually([&] { return time.sleepers() == 1; }));
  sleeper.abort();
  EXPECT_TRUE(std::move(sleeper).wait().error().is_cancelled());
  // Read only after wait() has returned, when the cancelled task has ended.
  EXPECT_EQ(time.sleepers(), 0u);
}

TEST(VirtualTimeTest, WithoutARuntimeAdvanceOnlyMovesTheClock) {
  VirtualTime time;
  time.advance(3s);
  EXPECT_EQ(time.now() - VirtualTime::start_time(), 3s);
}

TEST(IntervalTest, TicksAtOnceThenEveryPeriodAndDeliversMissedTicksOneAfterAnother) {
  auto rt = make_runtime();
  VirtualTime time(*rt, VirtualTime::Mode::manual);
  Interval interval(1s, time, time);
  const TimePoint start = time.now();
  auto first = rt->block_on(interval.tick());
  EXPECT_EQ(first.value(), start);
  // The owner is busy for three and a half periods: three ticks are overdue.
  time.advance(3500ms);
  // Overdue ticks return their scheduled times, 1s, 2s and 3s after the start, not the current
  // 3.5s, and need no further advance.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(rt->block_on(interval.tick()).value(), start + i * 1s);
  EXPECT_EQ(time.sleepers(), 0u);
  auto fourth = rt->spawn(interval.tick());
  ASSERT_TRUE(eventually([&] { return time.sleepers() == 1; }));
  // The fourth tick is due at 4s, and the clock stands at 3.5s.
  time.advance(500ms);
  EXPECT_EQ(std::move(fourth).wait().value(), start + 4s);
}

}  // namespace
}  // namespace olvex::runtime
