/*
 * Exercises the semaphore through real tasks: which permit counts it accepts, the order it serves
 * waiters in, and what cancellation, closing and the two ways of releasing do to the permits. A
 * typical test takes permits from the test thread with block_on, spawns tasks that have to queue,
 * and polls waiters() before its next step, so the queue's contents are known rather than left to
 * scheduling. Tasks report through vectors, flags and counters that they capture by reference,
 * which the test reads under the mutex or after joining them. Most tests end by comparing
 * available_permits() with the starting count, which exposes a lost or doubled permit.
 */
#include "runtime/semaphore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::eventually;
using test::make_runtime;

using PermitResult = utils::Result<SemaphorePermit, SemaphoreError>;

// Unwraps the result unchecked, so callers must pass a count that create() accepts.
std::shared_ptr<Semaphore> make_semaphore(std::size_t permits) { return Semaphore::create(permits).value(); }

// A task that takes `count` permits, notes its turn in `order` and keeps the permits until
// `release` is set.
JoinHandle<void> take_in_turn(Runtime& rt, Semaphore& semaphore, std::size_t count, int label,
                              std::vector<int>& order, std::mutex& mutex, std::atomic<bool>& release) {
  // The semaphore, order, mutex and release flag are captured by reference and must outlive the
  // task; count and label are copied.
  return rt.spawn([&semaphore, count, label, &order, &mutex, &release]() -> asio::awaitable<void> {
    auto permit = co_await semaphore.acquire_many(count);
    // A refused acquire ends the task normally without a label, so it shows up as a gap in
    // `order`, not as a failed join.
    if (!permit) co_return;
    {
      // The lock's scope closes before the sleep loop, so the mutex is never held across a
      // suspension.
      std::lock_guard lock(mutex);
      order.push_back(label);
    }
    while (!release) co_await real_sleeper().sleep(std::chrono::milliseconds(1));
  });
}

TEST(SemaphoreTest, RefusesPermitCountsItCannotServe) {
  struct Case {
    std::size_t permits;
    bool accepted;
    const char* text;
  };
  // Covers both edges of the accepted range: 0 and max_permits + 1 are refused, 1 and max_permits
  // are accepted. Accepted rows carry no text because it is compared only on the refusal branch.
  const Case cases[] = {
      {0, false, "a semaphore needs at least one permit"},
      {1, true, nullptr},
      {64, true, nullptr},
      {Semaphore::max_permits, true, nullptr},
      {Semaphore::max_permits + 1, false, "too many permits for a semaphore"},
  };
  for (const auto& c : cases) {
    auto created = Semaphore::create(c.permits);
    // This has to be an ASSERT: the lines below dereference the value or read the error depending
    // on c.accepted, which is only valid if the outcome matched.
    ASSERT_EQ(static_cast<bool>(created), c.accepted) << c.permits;
    if (c.accepted) EXPECT_EQ((*created)->available_permits(), c.permits);
    else EXPECT_EQ(olvex_message(created.error()), c.text);
  }
}

TEST(SemaphoreTest, ServesWaitersInOrderOfArrival) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(1);
  // The first value() unwraps the join of the blocked-on task, the second the acquire's own
  // result.
  auto first = rt->block_on(semaphore->acquire()).value().value();
  std::vector<int> order;
  std::mutex mutex;
  // Set from the start, so each task gives its permit back as soon as it has noted its turn, which
  // lets the next one in.
  std::atomic<bool> release{true};
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 8; ++i) {
    tasks.push_back(take_in_turn(*rt, *semaphore, 1, i, order, mutex, release));
    // The next one is spawned only once this one is queued, so arrival order is known.
    ASSERT_TRUE(eventually([&] { return semaphore->waiters() == static_cast<std::size_t>(i + 1); }));
  }
  // Starts the chain. With a single permit only one task at a time can be past its acquire, so the
  // labels are written in the order of service.
  first.release();
  for (auto& t : tasks) ASSERT_TRUE(std::move(t).wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(semaphore->available_permits(), 1u);
}

TEST(SemaphoreTest, ALargeRequestHoldsBackSmallerOnesBehindIt) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(3);
  // Two of the three permits are taken here, leaving one free: too few for the request for 2, but
  // enough for the request for 1 queued behind it.
  auto held_a = rt->block_on(semaphore->acquire()).value().value();
  auto held_b = rt->block_on(semaphore->acquire()).value().value();
  std::vector<int> order;
  std::mutex mutex;
  std::atomic<bool> release{false};
  auto big = take_in_turn(*rt, *semaphore, 2, 1, order, mutex, release);
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 1; }));
  auto small = take_in_turn(*rt, *semaphore, 1, 2, order, mutex, release);
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 2; }));
  // Gives the small request every chance to slip past before the counts are checked; without this
  // the checks could pass merely because nothing had run yet.
  rt->wait_until_idle();
  // One permit is free, yet the small request waits behind the big one.
  EXPECT_EQ(semaphore->available_permits(), 1u);
  EXPECT_EQ(semaphore->waiters(), 2u);
  // The freed permit and the spare one make 2, just what the big request needs, so it leaves the
  // queue and nothing remains for the small one.
  held_a.release();
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 1; }));
  // A shorter queue shows that the big request was granted, not that its task has written its
  // label yet, so wait for that before reading `order`.
  rt->wait_until_idle();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, std::vector<int>{1});
  }
  EXPECT_EQ(semaphore->available_permits(), 0u);
  held_b.release();
  // Ends the sleep loops. Until now the big task has kept its 2 permits, so only the one from
  // held_b could serve the small request.
  release = true;
  ASSERT_TRUE(std::move(big).wait());
  ASSERT_TRUE(std::move(small).wait());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(semaphore->available_permits(), 3u);
}

TEST(SemaphoreTest, ACancelledHeadWaiterLetsTheOnesBehindItThrough) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(2);
  // Leaves one permit free, so the request for 2 blocks and the request for 1 waits only because
  // of its place in the queue.
  auto held = rt->block_on(semaphore->acquire()).value().value();
  std::vector<int> order;
  std::mutex mutex;
  std::atomic<bool> release{true};
  auto big = take_in_turn(*rt, *semaphore, 2, 1, order, mutex, release);
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 1; }));
  auto small = take_in_turn(*rt, *semaphore, 1, 2, order, mutex, release);
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 2; }));
  // Nothing is released here: removing the head must by itself let the small request take the free
  // permit.
  big.abort();
  EXPECT_TRUE(std::move(big).wait().error().is_cancelled());
  // Joined while `held` still keeps its permit, which proves that the small task did not need that
  // one back.
  ASSERT_TRUE(std::move(small).wait());
  EXPECT_EQ(order, (std::vector<int>{2}));
  held.release();
  EXPECT_EQ(semaphore->available_permits(), 2u);
  EXPECT_EQ(semaphore->waiters(), 0u);
}

TEST(SemaphoreTest, ManyTasksUnderContentionNeverExceedThePermitsNorLoseAny) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  auto semaphore = make_semaphore(4);
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<int> served{0};
  std::vector<JoinHandle<void>> tasks;
  for (int i = 0; i < 300; ++i) {
    tasks.push_back(rt->spawn([&, i]() -> asio::awaitable<void> {
      auto permit = co_await semaphore->acquire();
      if (!permit) co_return;
      // Counts down in a destructor so that a cancelled task is counted out too. It is declared
      // after the permit and so destroyed before it: the count drops before the permit can pass to
      // another task, otherwise a fifth task could be seen inside.
      struct Inside {
        std::atomic<int>& count;
        ~Inside() { --count; }
      } in{inside};
      const int now_inside = ++inside;
      int seen = most_inside.load();
      // Raises the maximum without a lock. A failed exchange reloads `seen`: with now_inside 3 and
      // seen 1, if another task stores 4 first, seen becomes 4 and the loop ends.
      while (now_inside > seen && !most_inside.compare_exchange_weak(seen, now_inside)) {
      }
      // Holds the permit for 1 to 7 ms of virtual time, so holders finish at different moments.
      co_await time.sleep(std::chrono::milliseconds(1 + i % 7));
      ++served;
    }));
  }
  // Some tasks are cancelled while they wait or while they hold a permit.
  for (int i = 0; i < 300; i += 10) tasks[i].abort();
  int cancelled = 0;
  for (auto& t : tasks) {
    auto joined = std::move(t).wait();
    // A join that failed for another reason adds to neither count, so the sum below would fall
    // short of 300.
    if (!joined) cancelled += joined.error().is_cancelled() ? 1 : 0;
  }
  EXPECT_EQ(served + cancelled, 300);
  EXPECT_LE(most_inside, 4);
  EXPECT_GE(most_inside, 1);
  EXPECT_EQ(semaphore->available_permits(), 4u);
  EXPECT_EQ(semaphore->waiters(), 0u);
}

TEST(SemaphoreTest, ATaskCancelledWhileHoldingAPermitGivesItBack) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(1);
  auto holder = rt->spawn([&]() -> asio::awaitable<void> {
    auto permit = co_await semaphore->acquire();
    co_await real_sleeper().sleep(std::chrono::hours(1));
  });
  // Waits until the permit is really taken; an earlier abort could end the task before it held
  // anything.
  ASSERT_TRUE(eventually([&] { return semaphore->available_permits() == 0; }));
  holder.abort();
  EXPECT_TRUE(std::move(holder).wait().error().is_cancelled());
  // Read without polling: the permit must be back by the time the join reports the cancellation.
  EXPECT_EQ(semaphore->available_permits(), 1u);
}

TEST(SemaphoreTest, ClosingWakesWaitersWithAnErrorAndRefusesLaterAcquires) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(1);
  auto held = rt->block_on(semaphore->acquire()).value().value();
  // The task's value is the acquire's own result, so closing shows up as an error inside a
  // successful join, not as a cancelled task.
  auto waiter = rt->spawn(semaphore->acquire());
  ASSERT_TRUE(eventually([&] { return semaphore->waiters() == 1; }));
  semaphore->close();
  auto woken = std::move(waiter).wait().value();
  ASSERT_FALSE(woken);
  EXPECT_EQ(woken.error(), SemaphoreError::closed);
  EXPECT_EQ(olvex_message(woken.error()), "semaphore closed");
  auto later = rt->block_on(semaphore->acquire()).value();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), SemaphoreError::closed);
  held.release();
}

// A permit handed on as a continuation reaches the waiters in their order, whether it comes
// back from a task whose handler ends right after or from a thread outside the runtime, and
// every waiter hands it on the same way until it is back.
TEST(SemaphoreTest, PermitsReleasedAsContinuationsReachEveryWaiterInOrder) {
  for (const bool from_task : {true, false}) {
    SCOPED_TRACE(from_task ? "released by a task" : "released by an outside thread");
    auto rt = make_runtime();
    auto semaphore = make_semaphore(1);
    auto first = rt->block_on(semaphore->acquire()).value().value();
    std::vector<int> order;
    std::mutex mutex;
    std::vector<JoinHandle<void>> tasks;
    for (int i = 0; i < 6; ++i) {
      tasks.push_back(rt->spawn([&, i]() -> asio::awaitable<void> {
        auto permit = co_await semaphore->acquire();
        if (!permit) co_return;
        {
          std::lock_guard lock(mutex);
          order.push_back(i);
        }
        // Passes the permit on explicitly, so the chain does not rely on the permit's destructor
        // at the end of the frame.
        permit->release_as_continuation();
      }));
      ASSERT_TRUE(eventually([&] { return semaphore->waiters() == static_cast<std::size_t>(i + 1); }));
    }
    if (from_task) {
      // Moves the permit into the task, which leaves `first` empty; the thread in the other branch
      // empties it in place. The count of 0 checked at the end covers both.
      auto releaser = rt->spawn([permit = std::move(first)]() mutable -> asio::awaitable<void> {
        permit.release_as_continuation();
        co_return;
      });
      ASSERT_TRUE(std::move(releaser).wait());
    } else {
      std::thread([&] { first.release_as_continuation(); }).join();
    }
    for (auto& t : tasks) ASSERT_TRUE(std::move(t).wait());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(semaphore->available_permits(), 1u);
    EXPECT_EQ(first.count(), 0u);
  }
}

// A permit that is free is taken without suspending: a handler posted just before the acquire
// has not run yet when it returns. A closed semaphore still refuses on that path.
TEST(SemaphoreTest, AFreePermitIsTakenWithoutSuspending) {
  // Only the test thread runs this context, so the posted handler cannot run until the coroutine
  // gives control back to the loop. That makes posted_ran a reliable sign of a suspension.
  asio::io_context context;
  auto semaphore = make_semaphore(3);
  bool posted_ran = false;
  std::vector<bool> ran_before;
  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
          posted_ran = false;
          asio::post(context, [&] { posted_ran = true; });
          auto permit = co_await semaphore->acquire_many(count);
          EXPECT_TRUE(permit);
          ran_before.push_back(posted_ran);
          permit->release();
        }
        // Closed while all 3 permits are free, so the refusal cannot be put down to a shortage.
        semaphore->close();
        auto refused = co_await semaphore->acquire();
        EXPECT_FALSE(refused);
        if (!refused) {
          EXPECT_EQ(refused.error(), SemaphoreError::closed);
        }
      },
      asio::detached);
  // Returns once the coroutine and the posted handlers are done, so the results can be read
  // without a lock.
  context.run();
  EXPECT_EQ(ran_before, (std::vector<bool>{false, false}));
  EXPECT_EQ(semaphore->available_permits(), 3u);
}

TEST(SemaphoreTest, PermitsMoveAndReleaseOnce) {
  auto rt = make_runtime();
  auto semaphore = make_semaphore(3);
  auto permit = rt->block_on(semaphore->acquire_many(2)).value().value();
  EXPECT_EQ(permit.count(), 2u);
  SemaphorePermit moved = std::move(permit);
  EXPECT_EQ(permit.count(), 0u);
  // Releasing the moved-from permit must change nothing: 3 - 2 = 1 permit stays available.
  permit.release();
  EXPECT_EQ(semaphore->available_permits(), 1u);
  moved.release();
  // A second release is a no-op; otherwise the count would reach 5 instead of 3.
  moved.release();
  EXPECT_EQ(semaphore->available_permits(), 3u);
  // A request for zero permits succeeds and yields an empty permit.
  auto none = rt->block_on(semaphore->acquire_many(0)).value().value();
  EXPECT_EQ(none.count(), 0u);
}

}  // namespace
}  // namespace olvex::runtime
