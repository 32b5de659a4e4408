#include "runtime/runtime.hpp"

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/blocking_pool.hpp"
#include "runtime/clock.hpp"
#include "runtime/semaphore.hpp"
#include "runtime_test_support.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::make_runtime;
using test::SetOnDestroy;

asio::awaitable<int> answer() { co_return 42; }

asio::awaitable<void> sleep_for_an_hour(std::atomic<bool>* torn_down) {
  SetOnDestroy guard{torn_down};
  co_await real_sleeper().sleep(std::chrono::hours(1));
}

TEST(RuntimeTest, SpawnsCoroutinesAndFunctionsAndJoinsTheirValues) {
  auto rt = make_runtime();
  EXPECT_EQ(rt->spawn(answer()).wait().value(), 42);
  EXPECT_EQ(rt->spawn([] { return std::string("from a function"); }).wait().value(), "from a function");
  int captured = 5;
  auto from_lambda = rt->spawn([captured]() -> asio::awaitable<int> { co_return captured * 2; });
  EXPECT_EQ(std::move(from_lambda).wait().value(), 10);
  std::atomic<bool> ran{false};
  EXPECT_TRUE(rt->spawn([&ran] { ran = true; }).wait());
  EXPECT_TRUE(ran);
  EXPECT_EQ(rt->block_on(answer()).value(), 42);
}

TEST(RuntimeTest, TasksRunOnItsWorkersAndNeverOnTheSpawningThread) {
  auto rt = make_runtime({.workers = 3});
  EXPECT_EQ(rt->worker_count(), 3u);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  bool all_on_workers = true;
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < 64; ++i) {
    handles.push_back(rt->spawn([&]() -> asio::awaitable<void> {
      co_await real_sleeper().sleep(Duration::zero());
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
      all_on_workers = all_on_workers && Runtime::current() != nullptr && Runtime::current()->on_worker_thread();
    }));
  }
  for (auto& h : handles) ASSERT_TRUE(std::move(h).wait());
  EXPECT_TRUE(all_on_workers);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(seen.size(), 3u);
  EXPECT_FALSE(rt->on_worker_thread());
}

// One worker per processor the process may run on: all of the machine's without a CPU set, and
// one for a process held to a single processor (as `taskset -c 0` or a container's CPU set do).
TEST(RuntimeTest, DefaultsToOneWorkerPerLogicalProcessorItMayRunOn) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  {
    auto rt = make_runtime(Runtime::Options{});
    EXPECT_EQ(rt->worker_count(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
    EXPECT_LE(rt->worker_count(), std::max(1u, std::thread::hardware_concurrency()));
  }
  // Built from a thread held to one of those processors.
  std::size_t held_count = 0;
  std::thread held([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(::pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    auto rt = make_runtime(Runtime::Options{});
    held_count = rt->worker_count();
  });
  held.join();
  EXPECT_EQ(held_count, 1u);
}

TEST(RuntimeTest, JoinOutcomesAndTheirTexts) {
  auto rt = make_runtime();

  auto value = rt->spawn(answer());
  EXPECT_EQ(std::move(value).wait().value(), 42);

  auto quoted = rt->spawn([]() -> int { throw std::runtime_error("bad \"quote\"\n"); });
  const std::uint64_t quoted_id = quoted.id();
  auto quoted_result = std::move(quoted).wait();
  ASSERT_FALSE(quoted_result);
  EXPECT_TRUE(quoted_result.error().is_panic());
  EXPECT_EQ(olvex_message(quoted_result.error()),
            "task " + std::to_string(quoted_id) + R"( panicked with message "bad \"quote\"\n")");

  auto untyped = rt->spawn([]() -> asio::awaitable<void> {
    throw 7;
    co_return;
  });
  const std::uint64_t untyped_id = untyped.id();
  auto untyped_result = std::move(untyped).wait();
  ASSERT_FALSE(untyped_result);
  EXPECT_EQ(olvex_message(untyped_result.error()), "task " + std::to_string(untyped_id) + " panicked");

  std::atomic<bool> torn_down{false};
  auto sleeper = rt->spawn(sleep_for_an_hour(&torn_down));
  const std::uint64_t sleeper_id = sleeper.id();
  sleeper.abort();
  auto aborted = std::move(sleeper).wait();
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().is_cancelled());
  EXPECT_EQ(olvex_message(aborted.error()), "task " + std::to_string(sleeper_id) + " was cancelled");
  EXPECT_TRUE(torn_down) << "the aborted task's frame was not unwound";

  // Through the command error type, as a handler would pass it on.
  utils::OlvexError converted(aborted.error());
  EXPECT_EQ(converted.message, "task " + std::to_string(sleeper_id) + " was cancelled");
}

TEST(RuntimeTest, TaskIdsAreDistinctAndCountUp) {
  auto rt = make_runtime();
  auto a = rt->spawn(answer());
  auto b = rt->spawn(answer());
  EXPECT_GT(a.id(), 0u);
  EXPECT_EQ(b.id(), a.id() + 1);
}

TEST(RuntimeTest, AbortingAFinishedTaskKeepsItsValue) {
  auto rt = make_runtime();
  auto handle = rt->spawn(answer());
  auto abort = handle.abort_handle();
  ASSERT_TRUE(test::eventually([&] { return abort.is_finished(); }));
  abort.abort();
  EXPECT_EQ(std::move(handle).wait().value(), 42);
}

TEST(RuntimeTest, ATaskJoinsAnotherAndCancellingTheJoinerLeavesTheOtherRunning) {
  auto rt = make_runtime();
  auto inner = rt->spawn(answer());
  auto outer = rt->spawn([inner = std::move(inner)]() mutable -> asio::awaitable<int> {
    auto joined = co_await std::move(inner).join();
    co_return joined.value() + 1;
  });
  EXPECT_EQ(std::move(outer).wait().value(), 43);

  std::atomic<bool> torn_down{false};
  auto slow = rt->spawn(sleep_for_an_hour(&torn_down));
  auto slow_abort = slow.abort_handle();
  auto joiner = rt->spawn([slow = std::move(slow)]() mutable -> asio::awaitable<void> {
    (void)co_await std::move(slow).join();
  });
  joiner.abort();
  EXPECT_TRUE(std::move(joiner).wait().error().is_cancelled());
  EXPECT_FALSE(slow_abort.is_finished());
  EXPECT_FALSE(torn_down);
  slow_abort.abort();
  EXPECT_TRUE(test::eventually([&] { return slow_abort.is_finished(); }));
}

TEST(RuntimeTest, ShutdownCancelsLiveTasksAndUnwindsTheirFrames) {
  auto rt = make_runtime();
  auto semaphore = Semaphore::create(1).value();
  auto held = rt->block_on(semaphore->acquire()).value().value();

  std::atomic<bool> sleeper_torn_down{false};
  std::atomic<bool> waiter_torn_down{false};
  auto sleeper = rt->spawn(sleep_for_an_hour(&sleeper_torn_down));
  auto waiter = rt->spawn([&]() -> asio::awaitable<void> {
    SetOnDestroy guard{&waiter_torn_down};
    auto permit = co_await semaphore->acquire();
  });
  ASSERT_TRUE(test::eventually([&] { return semaphore->waiters() == 1; }));

  rt->shutdown();
  EXPECT_TRUE(std::move(sleeper).wait().error().is_cancelled());
  EXPECT_TRUE(std::move(waiter).wait().error().is_cancelled());
  EXPECT_TRUE(sleeper_torn_down);
  EXPECT_TRUE(waiter_torn_down);
  EXPECT_EQ(semaphore->waiters(), 0u);
  EXPECT_EQ(rt->live_tasks(), 0u);

  auto late = rt->spawn(answer());
  EXPECT_TRUE(std::move(late).wait().error().is_cancelled());
}

TEST(RuntimeTest, WaitUntilIdleReturnsOnceEveryTaskIsSuspended) {
  auto rt = make_runtime();
  std::atomic<bool> torn_down{false};
  auto sleeper = rt->spawn(sleep_for_an_hour(&torn_down));
  rt->wait_until_idle();
  EXPECT_FALSE(sleeper.is_finished());
  sleeper.abort();
  EXPECT_TRUE(std::move(sleeper).wait().error().is_cancelled());
}


// Tasks that only finish once all of them run at the same time: idle workers that were asleep
// must each be woken for a burst of work, not left to one or two of them.
TEST(RuntimeTest, ABurstOfWorkReachesEveryWorkerEvenAfterTheyFellAsleep) {
  constexpr std::size_t kWorkers = 4;
  auto rt = make_runtime({.workers = kWorkers});
  for (int round = 0; round < 20; ++round) {
    // Long enough for every worker to have gone to sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 == 0 ? 20 : 1));
    std::mutex mutex;
    std::condition_variable all_in;
    std::size_t running = 0;
    std::vector<JoinHandle<bool>> handles;
    for (std::size_t i = 0; i < kWorkers; ++i) {
      handles.push_back(rt->spawn([&] {
        std::unique_lock lock(mutex);
        ++running;
        all_in.notify_all();
        return all_in.wait_for(lock, std::chrono::seconds(20), [&] { return running == kWorkers; });
      }));
    }
    for (auto& handle : handles) EXPECT_TRUE(std::move(handle).wait().value()) << "round " << round;
  }
}

// Spawns `count` plain tasks that each block until all of them are running at once, and waits
// for them: false if they never all met.
bool run_meeting(Runtime& rt, std::size_t count) {
  std::mutex mutex;
  std::condition_variable all_in;
  std::size_t running = 0;
  std::vector<JoinHandle<bool>> handles;
  for (std::size_t i = 0; i < count; ++i) {
    handles.push_back(rt.spawn([&] {
      std::unique_lock lock(mutex);
      ++running;
      all_in.notify_all();
      return all_in.wait_for(lock, std::chrono::seconds(20), [&] { return running == count; });
    }));
  }
  bool met = true;
  for (auto& handle : handles) met = std::move(handle).wait().value() && met;
  return met;
}

// Workers start as work needs them, and worker_count() says how many the runtime may run, not
// how many it has started.
TEST(RuntimeTest, StartsWorkersAsWorkNeedsThemUpToItsCount) {
  constexpr std::size_t kWorkers = 4;
  auto rt = make_runtime({.workers = kWorkers});
  EXPECT_EQ(rt->worker_count(), kWorkers);
  EXPECT_EQ(rt->started_workers(), 1u) << "a runtime that ran nothing started more than one worker";

  ASSERT_TRUE(run_meeting(*rt, kWorkers)) << "work blocked on every started worker got no new one";
  EXPECT_EQ(rt->started_workers(), kWorkers);

  // More work than workers, and more meetings: the count is never passed.
  std::vector<JoinHandle<int>> extra;
  for (int i = 0; i < 64; ++i) extra.push_back(rt->spawn(answer()));
  EXPECT_TRUE(run_meeting(*rt, kWorkers));
  for (auto& handle : extra) EXPECT_EQ(std::move(handle).wait().value(), 42);
  EXPECT_EQ(rt->started_workers(), kWorkers);
  EXPECT_EQ(rt->worker_count(), kWorkers);
}

// Both started workers are blocked in tasks that only a timer's task can release: the timer is
// served by a third worker started to keep someone listening for I/O and timers.
TEST(RuntimeTest, ATimerStillFiresWhileEveryStartedWorkerIsBlocked) {
  auto rt = make_runtime({.workers = 3});
  std::mutex mutex;
  std::condition_variable changed;
  int blocked = 0;
  bool released = false;
  std::vector<JoinHandle<bool>> blockers;
  for (int i = 0; i < 2; ++i) {
    blockers.push_back(rt->spawn([&] {
      std::unique_lock lock(mutex);
      ++blocked;
      changed.notify_all();
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    }));
    // One at a time, so that the second lands on the worker the first one made start.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return blocked == i + 1; }));
  }
  auto releaser = rt->spawn([&]() -> asio::awaitable<void> {
    co_await real_sleeper().sleep(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  });
  EXPECT_TRUE(std::move(releaser).wait());
  for (auto& blocker : blockers) EXPECT_TRUE(std::move(blocker).wait().value());
  EXPECT_EQ(rt->started_workers(), 3u);
}

// A runtime torn down while its workers are still being started by a burst of work joins every
// thread it started (a thread left unjoined ends the process).
TEST(RuntimeTest, ShutdownDuringABurstJoinsEveryStartedWorker) {
  for (int round = 0; round < 50; ++round) {
    auto rt = make_runtime({.workers = 6});
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 12; ++i) {
      handles.push_back(rt->spawn([] { std::this_thread::sleep_for(std::chrono::microseconds(200)); }));
    }
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
    rt->shutdown();
    EXPECT_LE(rt->started_workers(), 6u);
    for (auto& handle : handles) {
      auto joined = std::move(handle).wait();
      EXPECT_TRUE(joined || joined.error().is_cancelled());
    }
  }
}

// Work that arrives one piece at a time, from outside the workers, from the blocking pool and
// from a timer, while the workers keep running dry and falling asleep: none of it waits for
// other work to come along and wake a worker.
TEST(RuntimeTest, WorkArrivingWhileEveryWorkerSleepsIsStillRun) {
  auto rt = make_runtime({.workers = 3});
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto handle = rt->spawn([&rt, i]() -> asio::awaitable<int> {
      if (i % 3 == 1) co_await real_sleeper().sleep(std::chrono::microseconds(200));
      if (i % 3 == 2) co_return (co_await spawn_blocking(rt->blocking_pool(), [i] { return i; })).value();
      co_return i;
    });
    std::atomic<bool> done{false};
    std::thread watch([&] {
      EXPECT_EQ(std::move(handle).wait().value(), i);
      done = true;
    });
    const bool finished = test::eventually([&] { return done.load(); }, std::chrono::seconds(20));
    EXPECT_TRUE(finished) << "piece " << i << " was never run";
    if (!finished) (void)rt->spawn(answer()).wait();  // wakes a worker so the watcher can end
    watch.join();
    if (!finished) break;
  }
}

}  // namespace
}  // namespace olvex::runtime
