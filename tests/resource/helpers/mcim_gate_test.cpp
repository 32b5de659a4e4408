// The mirror gate: which URLs it holds back, four exchanges at most, waiters served in arrival
// order, and no permit lost when waiters and holders are cancelled.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "resource/helpers/mcim_gate.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"

namespace olvex::resource::helpers {
namespace {

using test::eventually;

// Runs tasks that pass the gate on a runtime of their own. The semaphore is reached through a free
// function and outlives the fixture, so the constructor and the destructor both check that all
// permits are there; a test that lost one would otherwise disturb the next.
class McimGateTest : public ::testing::Test {
 protected:
  McimGateTest() {
    auto built = runtime::Runtime::create({.workers = 2});
    EXPECT_TRUE(built);
    runtime_ = std::move(built).value();
    EXPECT_EQ(mcim_semaphore().available_permits(), kMcimPermits);
  }
  ~McimGateTest() override {
    // The runtime goes first. Its tasks hold a plain pointer to this fixture and use its mutex and
    // list, so they must end before the members do, and their permits must be back before they are
    // counted.
    runtime_.reset();
    EXPECT_EQ(mcim_semaphore().available_permits(), kMcimPermits);
    EXPECT_EQ(mcim_semaphore().waiters(), 0u);
  }

  // Takes the gate for the URL, notes that it got through, and holds what it got until
  // `released` says so (or the task is aborted).
  runtime::JoinHandle<bool> holder(std::string url, int id, std::shared_ptr<int> released = nullptr) {
    return runtime_->spawn(hold(this, std::move(url), id, std::move(released)));
  }
  // The url and the counter are taken by value, so the coroutine's frame owns them. References
  // would dangle once holder has returned.
  static boost::asio::awaitable<bool> hold(McimGateTest* self, std::string url, int id,
                                           std::shared_ptr<int> released) {
    // The permit lives in the coroutine's frame. It is given back when the task returns or when an
    // abort unwinds it.
    auto permit = co_await acquire_mcim_permit(url);
    {
      // The inner block ends the lock before the next co_await. A coroutine may resume on another
      // worker thread, while a mutex has to be unlocked by the thread that locked it.
      std::lock_guard lock(self->mutex_);
      self->admitted_.push_back(id);
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
      {
        std::lock_guard lock(self->mutex_);
        // One counter serves all holders: a value of 3 lets ids 1 to 3 end. Without a counter the
        // loop has no way out except an abort.
        if (released && *released >= id) break;
      }
      // With a counter the task looks again after a millisecond. Without one it sleeps an hour at
      // a time, and an abort interrupts the wait.
      timer.expires_after(std::chrono::milliseconds(released ? 1 : 3600000));
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    // True when the gate handed out a permit, false for a URL it lets through without one.
    co_return permit.has_value();
  }
  static boost::asio::awaitable<bool> gated(std::string url) {
    auto permit = co_await acquire_mcim_permit(url);
    co_return permit.has_value() && permit->count() == 1;
  }
  std::vector<int> admitted() {
    std::lock_guard lock(mutex_);
    return admitted_;
  }
  void release_up_to(const std::shared_ptr<int>& released, int id) {
    // Written under the same mutex under which the holders read it from the worker threads.
    std::lock_guard lock(mutex_);
    *released = id;
  }

  std::unique_ptr<runtime::Runtime> runtime_;
  std::mutex mutex_;
  std::vector<int> admitted_;
};

TEST_F(McimGateTest, OnlyMirrorHostsAreHeldBack) {
  struct Case {
    std::string url;
    bool gated;
  };
  // The host has to be the mirror's domain or end in a dot and that domain, in upper or lower case
  // and with or without a port. So notmcimirror.top is free, as is a host that merely begins with
  // the domain. A mailto address has no host at all.
  for (const Case& c : std::vector<Case>{
           {"https://mod.mcimirror.top/modrinth/v2/search", true},
           {"https://mcimirror.top/x", true},
           {"http://files.mcimirror.top:8080/x", true},
           {"https://MOD.McImirror.TOP/curseforge/v1/mods/1", true},
           {"https://notmcimirror.top/x", false},
           {"https://mcimirror.top.example/x", false},
           {"https://api.modrinth.com/v2/search", false},
           {"not a url", false},
           {"mailto:someone@mcimirror.top", false},
           {"", false},
       }) {
    // Waiting for each task also brings its permit back, so the gated rows never queue behind one
    // another.
    auto got = runtime_->spawn(gated(c.url)).wait();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.gated) << c.url;
  }
}

TEST_F(McimGateTest, FourAtMostAndTheRestInArrivalOrder) {
  auto released = std::make_shared<int>(0);
  std::vector<runtime::JoinHandle<bool>> tasks;
  for (int id = 1; id <= 4; ++id) {
    tasks.push_back(holder("https://mod.mcimirror.top/a", id, released));
    // Each holder is admitted before the next one starts, which fixes the first four entries of
    // the list.
    ASSERT_TRUE(eventually([&] { return admitted().size() == static_cast<std::size_t>(id); }));
  }
  // Each waiter queues before the next one starts, so the arrival order is known.
  for (int id = 5; id <= 7; ++id) {
    tasks.push_back(holder("https://mod.mcimirror.top/a", id, released));
    ASSERT_TRUE(eventually([&] { return mcim_semaphore().waiters() == static_cast<std::size_t>(id - 4); }));
  }
  // An official host does not wait behind them.
  auto official = holder("https://api.curseforge.com/v1/mods/1", 100, std::make_shared<int>(100));
  // The counter of 100 lets task 100 end as soon as it is through. Its false says that it needed
  // no permit, although all four are taken and three tasks are queued.
  EXPECT_FALSE(std::move(official).wait().value());
  EXPECT_EQ(admitted().size(), 5u);

  for (int id = 1; id <= 3; ++id) {
    // Ending one holder admits exactly one waiter: after id 1 the list grows from 5 entries to 6.
    // The freed permit goes on to that waiter, so none is available afterwards.
    release_up_to(released, id);
    ASSERT_TRUE(eventually([&] { return admitted().size() == static_cast<std::size_t>(5 + id); }));
    EXPECT_EQ(mcim_semaphore().available_permits(), 0u);
  }
  EXPECT_EQ(admitted(), (std::vector<int>{1, 2, 3, 4, 100, 5, 6, 7}));
  // Ids 4 to 7 still hold permits, and the one value 7 lets them all end.
  release_up_to(released, 7);
  for (auto& task : tasks) EXPECT_TRUE(std::move(task).wait().value());
}

TEST_F(McimGateTest, CancelledHoldersAndWaitersLoseNoPermit) {
  std::vector<runtime::JoinHandle<bool>> tasks;
  // One at a time, so that the first four hold and the last two wait.
  for (int id = 1; id <= 6; ++id) {
    tasks.push_back(holder("https://mod.mcimirror.top/a", id));
    // Admitted and waiting tasks add up to the number started: at id 5 that is 4 and 1. This makes
    // sure the new task has settled before the next one starts.
    ASSERT_TRUE(eventually([&] {
      return admitted().size() + mcim_semaphore().waiters() == static_cast<std::size_t>(id);
    }));
  }
  ASSERT_EQ(admitted(), (std::vector<int>{1, 2, 3, 4}));
  // The waiters leave the queue without taking anything.
  for (int i : {4, 5}) tasks[i].abort();
  // Indices 4 and 5 are ids 5 and 6. An aborted task has no value, and waiting for it makes sure
  // it has unwound before the counts are read. The waiters go first, because ending a holder would
  // admit one of them.
  for (int i : {4, 5}) EXPECT_FALSE(std::move(tasks[i]).wait());
  EXPECT_EQ(admitted().size(), 4u);
  EXPECT_EQ(mcim_semaphore().waiters(), 0u);
  EXPECT_EQ(mcim_semaphore().available_permits(), 0u);
  // The holders give theirs back as they unwind.
  for (int i : {0, 1, 2, 3}) tasks[i].abort();
  for (int i : {0, 1, 2, 3}) EXPECT_FALSE(std::move(tasks[i]).wait());
  EXPECT_EQ(mcim_semaphore().available_permits(), kMcimPermits);

  // Four new requests are all admitted at once.
  auto released = std::make_shared<int>(0);
  std::vector<runtime::JoinHandle<bool>> fresh;
  for (int id = 11; id <= 14; ++id) fresh.push_back(holder("https://mod.mcimirror.top/b", id, released));
  // The list still has the four earlier ids, so four new admissions make eight.
  ASSERT_TRUE(eventually([&] { return admitted().size() == 8; }));
  EXPECT_EQ(mcim_semaphore().waiters(), 0u);
  EXPECT_EQ(mcim_semaphore().available_permits(), 0u);
  release_up_to(released, 14);
  for (auto& task : fresh) EXPECT_TRUE(std::move(task).wait().value());
}

TEST_F(McimGateTest, AWaiterCancelledJustAsAPermitFreesUpLosesNothing) {
  // Whether the permit or the abort reaches the waiter first depends on timing, so the race is run
  // many times.
  for (int round = 0; round < 30; ++round) {
    auto released = std::make_shared<int>(0);
    std::vector<runtime::JoinHandle<bool>> holders;
    for (int id = 1; id <= 4; ++id) holders.push_back(holder("https://mod.mcimirror.top/a", id, released));
    auto waiter = holder("https://mod.mcimirror.top/a", 5);
    // The five tasks may reach the gate in a different order than they were started. With four
    // permits one of them queues in any case, and the checks below hold whichever it is.
    ASSERT_TRUE(eventually([&] { return mcim_semaphore().waiters() == 1; }));
    release_up_to(released, 1);
    // Sent right after the release, so the freed permit may still be with its holder or already be
    // passed on to the waiter. In both cases it has to come back.
    waiter.abort();
    EXPECT_FALSE(std::move(waiter).wait());
    release_up_to(released, 4);
    for (auto& task : holders) EXPECT_TRUE(std::move(task).wait().value());
    // An ASSERT, so the first round that loses a permit ends the test; the later rounds would
    // start with too few.
    ASSERT_EQ(mcim_semaphore().available_permits(), kMcimPermits) << round;
    ASSERT_EQ(mcim_semaphore().waiters(), 0u) << round;
  }
}

}  // namespace
}  // namespace olvex::resource::helpers
