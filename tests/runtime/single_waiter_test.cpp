/*
 * Checks that a single parked coroutine resumes at once when its condition already holds,
 * otherwise on wake(), and that an aborted wait leaves the waiter usable. The tests watch `checks`
 * to learn that the task has looked at its condition before they wake or abort it.
 */
#include "runtime/single_waiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "runtime/runtime.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::eventually;
using test::make_runtime;

// A waiter that parks, noting when it has parked and when it has resumed.
JoinHandle<void> park(Runtime& rt, SingleWaiter& waiter, const bool& condition, std::atomic<int>& checks,
                      std::atomic<bool>& resumed) {
  // Everything is captured by reference, so the caller's locals must outlive the task.
  return rt.spawn([&]() -> asio::awaitable<void> {
    // A named local of the coroutine, so the predicate lives in the frame for as long as the wait
    // does.
    const std::function<bool()> ready = [&] {
      ++checks;
      return condition;
    };
    auto parked = waiter.wait_unless(ready);
    co_await std::move(parked);
    resumed = true;
  });
}

TEST(SingleWaiterTest, AConditionThatHoldsNeedsNoWakeAndOneThatDoesNotWaitsForIt) {
  auto rt = make_runtime();
  SingleWaiter waiter;
  bool condition = true;
  std::atomic<int> checks{0};
  std::atomic<bool> resumed{false};
  EXPECT_TRUE(std::move(park(*rt, waiter, condition, checks, resumed)).wait());
  EXPECT_TRUE(resumed);

  condition = false;
  resumed = false;
  checks = 0;
  auto parked = park(*rt, waiter, condition, checks, resumed);
  ASSERT_TRUE(eventually([&] { return checks == 1; }));
  EXPECT_FALSE(resumed);
  {
    // The condition is a plain bool that the task also reads, so it is changed under the waiter's
    // own mutex, and wake() follows once the lock is dropped.
    std::lock_guard lock(waiter.mutex());
    condition = true;
  }
  waiter.wake();
  EXPECT_TRUE(std::move(parked).wait());
  EXPECT_TRUE(resumed);
  EXPECT_EQ(checks, 1) << "the condition is not asked again after the wake-up";
}

TEST(SingleWaiterTest, AnAbortedWaitEndsAndALaterWakeFindsNobody) {
  auto rt = make_runtime();
  SingleWaiter waiter;
  bool condition = false;
  std::atomic<int> checks{0};
  std::atomic<bool> resumed{false};
  auto parked = park(*rt, waiter, condition, checks, resumed);
  ASSERT_TRUE(eventually([&] { return checks == 1; }));
  parked.abort();
  EXPECT_TRUE(std::move(parked).wait().error().is_cancelled());
  EXPECT_FALSE(resumed);
  waiter.wake();  // nobody parked: nothing to resume, nothing to crash

  // The next waiter is served as usual.
  auto next = park(*rt, waiter, condition, checks, resumed);
  ASSERT_TRUE(eventually([&] { return checks == 2; }));
  // The condition is still false here: the wake alone resumes the task.
  waiter.wake();
  EXPECT_TRUE(std::move(next).wait());
  EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace olvex::runtime
