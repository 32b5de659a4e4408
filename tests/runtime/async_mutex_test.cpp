/*
 * Runs AsyncMutex and detail::AsyncLock on a real runtime to show who gets the lock, when it is
 * let go, and what happens to waiters. Most tests first take the lock themselves or through a
 * task, let other tasks queue up behind it, and poll waiters() so that the order of arrival is
 * known before they go on. The log's contents then tell which tasks held the lock and in what
 * order.
 */
#include "runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::eventually;
using test::make_runtime;

using Log = AsyncMutex<std::vector<int>>;

// The guard is a local of the coroutine, so the lock is let go when the frame ends, after the
// label is in the log.
asio::awaitable<void> append(Log& log, int label) {
  auto guard = co_await log.lock();
  guard->push_back(label);
}

TEST(AsyncMutexTest, GrantsTheLockInOrderOfArrival) {
  auto rt = make_runtime();
  Log log;
  // Held by the test itself, so that each append below has to queue.
  auto held = rt->block_on(log.lock()).value();
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) {
    tasks.push_back(rt->spawn(append(log, i)));
    // The next task is spawned only once this one is in the queue; otherwise the workers could
    // reach lock() in another order than 0 to 7.
    ASSERT_TRUE(eventually([&] { return log.waiters() == static_cast<std::size_t>(i + 1); }));
  }
  { auto release = std::move(held); }
  for (auto& t : tasks) ASSERT_TRUE(std::move(t).wait());
  auto guard = rt->block_on(log.lock()).value();
  EXPECT_EQ(*guard, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AsyncMutexTest, KeepsHoldersApartAcrossSuspensions) {
  auto rt = make_runtime();
  struct Counter {
    int value = 0;
    int inside = 0;
    int most_inside = 0;
  };
  AsyncMutex<Counter> counter;
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 100; ++i) {
    tasks.push_back(rt->spawn([&]() -> asio::awaitable<void> {
      auto guard = co_await counter.lock();
      // The first holder makes inside 1; a second one let in at the same time would make it 2, and
      // most_inside would keep that.
      guard->most_inside = std::max(guard->most_inside, ++guard->inside);
      // Read before the suspension and written back after it, so two holders at once would both
      // store the same before + 1 and the total would stay under 100.
      const int before = guard->value;
      co_await real_sleeper().sleep(Duration::zero());
      guard->value = before + 1;
      --guard->inside;
    }));
  }
  for (auto& t : tasks) ASSERT_TRUE(std::move(t).wait());
  auto guard = rt->block_on(counter.lock()).value();
  EXPECT_EQ(guard->value, 100);
  EXPECT_EQ(guard->most_inside, 1);
}

// try_lock takes only a free lock nobody waits for: it never barges in ahead of a waiter, not
// even in the moment an unlock hands the lock on, and a token it gave hands the lock on as one
// from lock() does.
TEST(AsyncMutexTest, TryLockTakesOnlyAFreeLockAndNeverBargesIn) {
  auto rt = make_runtime();
  detail::AsyncLock lock;
  auto first = lock.try_lock();
  ASSERT_TRUE(first && first->owns_lock());
  EXPECT_TRUE(lock.locked());
  EXPECT_FALSE(lock.try_lock());

  // Atomic because the task sets or reads these flags on a worker while the test thread uses them
  // too.
  std::atomic<bool> waiter_held{false};
  std::atomic<bool> let_go{false};
  auto waiter = rt->spawn([&]() -> asio::awaitable<void> {
    auto token = co_await lock.lock();
    waiter_held = true;
    while (!let_go) co_await real_sleeper().sleep(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(eventually([&] { return lock.waiters() == 1; }));
  first->release();
  // The unlock went to the waiter, whether or not it has resumed yet.
  EXPECT_FALSE(lock.try_lock());
  ASSERT_TRUE(eventually([&] { return waiter_held.load(); }));
  EXPECT_FALSE(lock.try_lock());
  let_go = true;
  ASSERT_TRUE(std::move(waiter).wait());
  EXPECT_FALSE(lock.locked());
  auto again = lock.try_lock();
  ASSERT_TRUE(again);
  // Destroying the token, with no call to release(), must be enough to unlock.
  again.reset();
  EXPECT_FALSE(lock.locked());
}

TEST(AsyncMutexTest, AWaiterCancelledInTheQueueLeavesItWithoutTakingTheLock) {
  auto rt = make_runtime();
  Log log;
  auto held = rt->block_on(log.lock()).value();
  auto cancelled = rt->spawn(append(log, 1));
  // The task to be cancelled is known to be first in line before the second one joins.
  ASSERT_TRUE(eventually([&] { return log.waiters() == 1; }));
  auto next = rt->spawn(append(log, 2));
  ASSERT_TRUE(eventually([&] { return log.waiters() == 2; }));
  cancelled.abort();
  EXPECT_TRUE(std::move(cancelled).wait().error().is_cancelled());
  // The wait above returned once the task had ended, so its place in the queue is already gone and
  // only the second task is counted.
  EXPECT_EQ(log.waiters(), 1u);
  { auto release = std::move(held); }
  ASSERT_TRUE(std::move(next).wait());
  auto guard = rt->block_on(log.lock()).value();
  EXPECT_EQ(*guard, std::vector<int>{2});
}

TEST(AsyncMutexTest, AHolderWhoseFrameIsDestroyedReleasesTheLock) {
  auto rt = make_runtime();
  Log log;
  auto holder = rt->spawn([&]() -> asio::awaitable<void> {
    auto guard = co_await log.lock();
    guard->push_back(1);
    // Far longer than the test runs, so only the abort can end this holder.
    co_await real_sleeper().sleep(std::chrono::hours(1));
  });
  ASSERT_TRUE(eventually([&] { return log.locked(); }));
  auto waiter = rt->spawn(append(log, 2));
  ASSERT_TRUE(eventually([&] { return log.waiters() == 1; }));
  holder.abort();
  EXPECT_TRUE(std::move(holder).wait().error().is_cancelled());
  ASSERT_TRUE(std::move(waiter).wait());
  auto guard = rt->block_on(log.lock()).value();
  // The cancelled holder's 1 stays: releasing the lock does not roll back what was written under
  // it.
  EXPECT_EQ(*guard, (std::vector<int>{1, 2}));
}

TEST(AsyncMutexTest, IsNeverPoisonedByAHolderThatThrows) {
  auto rt = make_runtime();
  Log log;
  auto failing = rt->spawn([&]() -> asio::awaitable<void> {
    auto guard = co_await log.lock();
    guard->push_back(1);
    throw std::runtime_error("failed while holding");
  });
  EXPECT_TRUE(std::move(failing).wait().error().is_panic());
  EXPECT_FALSE(log.locked());
  ASSERT_TRUE(rt->block_on(append(log, 2)));
  auto guard = rt->block_on(log.lock()).value();
  EXPECT_EQ(*guard, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace olvex::runtime
