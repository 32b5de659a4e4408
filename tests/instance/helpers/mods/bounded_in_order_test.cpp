// Work run at most four at a time with its values in the items' order, however the pieces
// finish, and nothing left running when the caller is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/helpers/mods/bounded_in_order.hpp"
#include "support/eventually.hpp"

namespace olvex::instance::helpers::mods {
namespace {

// Counters shared by all pieces of one test, atomic because the pieces may run on different
// threads. A piece dropped during its wait never lowers "running" nor raises "finished".
struct Gauge {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
};

boost::asio::awaitable<int> slow(Gauge& gauge, int item, int delay_ms) {
  const int now = ++gauge.running;
  // Raises "most" to "now" unless it is already as high. A failed exchange reloads "seen", so the
  // loop ends once another piece has stored a larger value.
  for (int seen = gauge.most.load(); now > seen && !gauge.most.compare_exchange_weak(seen, now);) {
  }
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(delay_ms));
  co_await timer.async_wait(boost::asio::use_awaitable);
  --gauge.running;
  ++gauge.finished;
  co_return item * 10;
}

TEST(BoundedInOrder, ValuesComeInTheItemsOrderWithAtMostFourRunning) {
  auto rt = runtime::Runtime::create().value();
  Gauge gauge;
  // The later the item, the sooner it ends.
  std::function<boost::asio::awaitable<int>(int)> work = [&gauge](int item) { return slow(gauge, item, 5 * (10 - item)); };
  // Item 0 waits 50 ms and item 9 only 5 ms, so collecting values as they finish would give
  // another order.
  auto values = rt->block_on(run_bounded_in_order<int>(*rt, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, work, 4));
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // Equality shows that the limit is reached as well as kept.
  EXPECT_EQ(gauge.most.load(), 4);
}

TEST(BoundedInOrder, DroppingTheCallerStopsThePiecesStillRunning) {
  auto rt = runtime::Runtime::create().value();
  Gauge gauge;
  // A minute is far beyond the waits below, so pieces end early only by being stopped.
  std::function<boost::asio::awaitable<int>(int)> work = [&gauge](int item) { return slow(gauge, item, 60000); };
  auto caller = rt->spawn(run_bounded_in_order<int>(*rt, std::vector<int>{1, 2, 3, 4, 5, 6}, work, 4));
  // Without this wait the abort could come before any piece had started.
  ASSERT_TRUE(test::eventually([&] { return gauge.running.load() == 4; }));
  caller.abort();
  EXPECT_FALSE(std::move(caller).wait());
  // The gauge is destroyed before the runtime, so no piece may still refer to it when the test
  // returns.
  ASSERT_TRUE(test::eventually([&] { return rt->live_tasks() == 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(gauge.finished.load(), 0);
}

}  // namespace
}  // namespace olvex::instance::helpers::mods
