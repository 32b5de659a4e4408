/*
 * Checks the pool that takes blocking jobs off the runtime's workers: where jobs run, how many
 * threads it starts and when they retire, what a throwing job reports, and what cancelling the
 * awaiting task does. Several tests hold their jobs at a gate, a shared future that becomes ready
 * when the test sets its promise. They poll until the jobs have reached the expected state, check
 * it, and only then open the gate, so the checks do not hang on timing.
 */
#include "runtime/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/borrowing_blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime_test_support.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::eventually;
using test::make_runtime;

TEST(BlockingPoolTest, RunsJobsOffTheWorkersAndHandsBackTheirValue) {
  auto rt = make_runtime();
  struct Where {
    bool on_worker;
    bool on_pool;
  };
  auto result = rt->block_on([]() -> asio::awaitable<utils::Result<Where, BlockingError>> {
    // Both answers are taken inside the job, on the very thread that runs it; asked outside, they
    // would describe the worker.
    auto where = [] { return Where{Runtime::current() != nullptr, BlockingPool::on_pool_thread()}; };
    co_return co_await spawn_blocking(where);
  }());
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result);
  EXPECT_FALSE(result->value().on_worker);
  EXPECT_TRUE(result->value().on_pool);
}

TEST(BlockingPoolTest, AWaitingJobDoesNotHoldUpTheOnlyWorker) {
  // With one worker, a job blocked until another task runs would deadlock if it held the worker.
  auto rt = make_runtime({.workers = 1});
  std::promise<void> released;
  auto gate = released.get_future().share();
  auto waiting = rt->spawn([gate]() -> asio::awaitable<bool> {
    // The wait has a limit, so a job that did hold up the worker would give false after a minute
    // instead of hanging the test.
    auto job = [gate] { return gate.wait_for(std::chrono::seconds(60)) == std::future_status::ready; };
    auto r = co_await spawn_blocking(std::move(job));
    co_return r && *r;
  });
  // The pool has its thread, so the job has left the worker before the releaser is spawned.
  ASSERT_TRUE(eventually([&] { return rt->blocking_pool().threads() == 1; }));
  auto releaser = rt->spawn([&released] { released.set_value(); });
  ASSERT_TRUE(std::move(releaser).wait());
  EXPECT_TRUE(std::move(waiting).wait().value());
}

TEST(BlockingPoolTest, NeverStartsMoreThreadsThanItsCapAndQueuesTheRest) {
  auto rt = make_runtime({.workers = 2, .max_blocking_threads = 3});
  BlockingPool& pool = rt->blocking_pool();
  EXPECT_EQ(pool.max_threads(), 3u);
  std::promise<void> opened;
  // Shared, so that each of the twelve jobs can wait on a copy of its own.
  auto gate = opened.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> finished{0};
  std::vector<JoinHandle<bool>> jobs;
  for (int i = 0; i < 12; ++i) {
    jobs.push_back(rt->spawn([&, gate]() -> asio::awaitable<bool> {
      auto job = [&, gate] {
        ++running;
        gate.wait();
        --running;
        ++finished;
      };
      auto r = co_await spawn_blocking(std::move(job));
      co_return static_cast<bool>(r);
    }));
  }
  // With a cap of 3, twelve jobs split into 3 running and 9 queued. Both numbers are awaited,
  // since the tasks hand in their jobs one by one.
  ASSERT_TRUE(eventually([&] { return running == 3 && pool.queued() == 9; }));
  EXPECT_EQ(pool.threads(), 3u);
  opened.set_value();
  for (auto& job : jobs) EXPECT_TRUE(std::move(job).wait().value());
  EXPECT_EQ(finished, 12);
  // The peak covers the whole run, including the time after the gate opened, which the earlier
  // look at threads() could not.
  EXPECT_EQ(pool.peak_threads(), 3u);
}

TEST(BlockingPoolTest, TheFunctionAndItsCapturesAreDestroyedExactlyOnce) {
  // Declaring the copy constructor leaves the type without a move constructor, so moving the job
  // copies this object and is counted too. The count returns to 0 only if as many objects were
  // destroyed as were made.
  struct Counted {
    std::atomic<int>* live;
    explicit Counted(std::atomic<int>* l) : live(l) { ++*live; }
    Counted(const Counted& o) : live(o.live) { ++*live; }
    ~Counted() { --*live; }
  };
  auto rt = make_runtime();
  std::atomic<int> live{0};
  {
    auto result = rt->block_on([&]() -> asio::awaitable<utils::Result<int, BlockingError>> {
      Counted counted(&live);
      auto job = [counted] { return counted.live->load(); };
      co_return co_await spawn_blocking(std::move(job));
    }());
    ASSERT_TRUE(result && *result);
    // The job reads the count through its own copy, so it sees at least 1; how many other copies
    // exist at that moment is left open.
    EXPECT_GE(result->value(), 1);
  }
  // The job is destroyed on its pool thread; the runtime counts it until then.
  rt->wait_until_idle();
  EXPECT_EQ(live.load(), 0);
}

TEST(BlockingPoolTest, AThrowingJobGivesTheBackgroundTaskFailure) {
  auto rt = make_runtime();
  auto result = rt->block_on([]() -> asio::awaitable<utils::Result<int, BlockingError>> {
    auto job = []() -> int { throw std::runtime_error("disk on fire"); };
    co_return co_await spawn_blocking(job);
  }());
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(olvex_message(result->error()), "background task failed");
  // The user's message is the fixed text, while the exception's own text is kept in detail.
  EXPECT_NE(result->error().detail.find("disk on fire"), std::string::npos);
  EXPECT_EQ(utils::OlvexError(result->error()).message, "background task failed");
}

TEST(BlockingPoolTest, CancellingTheWaiterLeavesTheJobToFinish) {
  auto rt = make_runtime();
  std::promise<void> opened;
  auto gate = opened.get_future().share();
  std::atomic<bool> job_started{false};
  std::atomic<bool> job_done{false};
  auto waiter = rt->spawn([&, gate]() -> asio::awaitable<void> {
    auto job = [&, gate] {
      job_started = true;
      gate.wait();
      job_done = true;
    };
    (void)co_await spawn_blocking(std::move(job));
  });
  ASSERT_TRUE(eventually([&] { return job_started.load(); }));
  waiter.abort();
  // The wait returns while the job is still held at the gate, so the cancelled task ends without
  // its job.
  EXPECT_TRUE(std::move(waiter).wait().error().is_cancelled());
  EXPECT_FALSE(job_done);
  opened.set_value();
  // The job writes to this test's locals by reference and no task waits for it any more, so the
  // test must see it finish before they go out of scope.
  EXPECT_TRUE(eventually([&] { return job_done.load(); }));
}

// A job that reads the task's locals: cancelling the task must not let them go before the job
// is done with them.
TEST(BlockingPoolTest, CancellingAWaiterThatLentItsLocalsWaitsForTheJob) {
  // The same check is made for both borrowing calls; result_job picks run_blocking_borrowing over
  // spawn_blocking_borrowing.
  struct Case {
    const char* name;
    bool result_job;
  };
  for (const Case c : {Case{"spawn", false}, Case{"run", true}}) {
    SCOPED_TRACE(c.name);
    auto rt = make_runtime();
    std::promise<void> opened;
    auto gate = opened.get_future().share();
    std::atomic<bool> job_started{false};
    std::atomic<bool> job_done{false};
    std::atomic<int> read{0};
    // Stays -1 while the task's locals live; then 0 if they went before the job was done, or 1 if
    // they went after.
    std::atomic<int> done_when_let_go{-1};
    auto waiter = rt->spawn([&, gate, c]() -> asio::awaitable<void> {
      struct LetGo {
        std::atomic<bool>& done;
        std::atomic<int>& seen;
        ~LetGo() { seen = done ? 1 : 0; }
      };
      const std::vector<int> lent = {1, 2, 3};
      // Declared after lent and so destroyed before it: the state of the job is noted just before
      // the vector goes.
      LetGo let_go{job_done, done_when_let_go};
      auto job = [&lent, &job_started, &job_done, &read, gate] {
        job_started = true;
        gate.wait();
        read = static_cast<int>(lent.size());
        job_done = true;
        return utils::Result<int, std::string>(1);
      };
      if (c.result_job) {
        (void)co_await run_blocking_borrowing(std::move(job));
      } else {
        (void)co_await spawn_blocking_borrowing(std::move(job));
      }
    });
    ASSERT_TRUE(eventually([&] { return job_started.load(); }));
    waiter.abort();
    // Time for a wait that stops at the cancellation to let the locals go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(done_when_let_go.load(), -1) << "the locals were let go while the job still ran";
    opened.set_value();
    (void)std::move(waiter).wait();
    EXPECT_EQ(done_when_let_go.load(), 1);
    // The job took the size of the lent vector after the abort and still found its 3 elements.
    EXPECT_EQ(read.load(), 3);
  }
}

TEST(BlockingPoolTest, IdleThreadsRetireAfterTheirKeepAlive) {
  // A short keep-alive lets the thread retire within the time the test is ready to poll.
  auto rt = make_runtime({.workers = 1, .blocking_keep_alive = std::chrono::milliseconds(20)});
  auto result = rt->block_on(spawn_blocking([] { return 1; }));
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE(eventually([&] { return rt->blocking_pool().threads() == 0; }));
  // A retired pool starts threads again on demand.
  auto again = rt->block_on(spawn_blocking([] { return 2; }));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(again->value(), 2);
}

TEST(BlockingPoolTest, AShutDownPoolRefusesJobs) {
  BlockingPool pool({.max_threads = 2}, nullptr);
  pool.shutdown();
  std::atomic<bool> ran{false};
  // The false answer is how the one who submits learns that the job will not run.
  EXPECT_FALSE(pool.submit(detail::BlockingJob([&ran] { ran = true; })));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace olvex::runtime
