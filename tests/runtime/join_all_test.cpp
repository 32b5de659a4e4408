// The stop-on-first-failure form of join_all, on a runtime of several workers, so that runners
// take elements and fail at once.

#include "runtime/join_all.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::make_runtime;
using Answer = utils::Result<std::size_t, std::string>;
using Answers = utils::Result<std::vector<std::size_t>, std::string>;

asio::awaitable<void> yield_times(std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

std::vector<std::size_t> count_to(std::size_t count) {
  std::vector<std::size_t> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

struct Script {
  std::size_t count;
  std::size_t in_flight;
  std::size_t failing;  // the element that fails, or count for none
};

TEST(JoinAllUntilFailureTest, GivesTheResultsInOrderOrTheFirstFailureAndStartsNothingAfterIt) {
  auto rt = make_runtime({.workers = 4});
  const Script scripts[] = {
      {.count = 0, .in_flight = 4, .failing = 0},   {.count = 1, .in_flight = 0, .failing = 1},
      {.count = 50, .in_flight = 4, .failing = 50}, {.count = 50, .in_flight = 64, .failing = 50},
      {.count = 50, .in_flight = 1, .failing = 7},  {.count = 50, .in_flight = 4, .failing = 7},
      {.count = 50, .in_flight = 4, .failing = 0},
  };
  for (const Script& script : scripts) {
    std::atomic<std::size_t> started{0}, in_flight{0}, most_in_flight{0};
    auto answers = rt->block_on([&]() -> asio::awaitable<Answers> {
      auto square = [&](std::size_t i) -> asio::awaitable<Answer> {
        ++started;
        const std::size_t now = ++in_flight;
        std::size_t most = most_in_flight.load();
        while (now > most && !most_in_flight.compare_exchange_weak(most, now)) {
        }
        co_await yield_times(i % 3 + 1);
        --in_flight;
        if (i == script.failing) co_return utils::fail("element " + std::to_string(i) + " failed");
        co_return i * i;
      };
      auto joining = join_all_until_failure(count_to(script.count), script.in_flight, square);
      co_return co_await std::move(joining);
    }());
    const std::string label = std::to_string(script.count) + "/" + std::to_string(script.in_flight) + "/" +
                              std::to_string(script.failing);
    ASSERT_TRUE(answers) << label;
    EXPECT_LE(most_in_flight.load(), std::max<std::size_t>(script.in_flight, 1)) << label;
    if (script.failing < script.count) {
      ASSERT_FALSE(*answers) << label;
      EXPECT_EQ(answers->error(), "element " + std::to_string(script.failing) + " failed") << label;
      // One runner stops at the failing element; several leave the rest of the list unstarted.
      if (script.in_flight == 1) {
        EXPECT_EQ(started.load(), script.failing + 1) << label;
      } else {
        EXPECT_LT(started.load(), script.count) << label;
      }
      continue;
    }
    ASSERT_TRUE(*answers) << label;
    EXPECT_EQ(started.load(), script.count) << label;
    ASSERT_EQ((*answers)->size(), script.count) << label;
    for (std::size_t i = 0; i < script.count; ++i) EXPECT_EQ((**answers)[i], i * i) << label;
  }
}

// An element still waiting when another fails is cancelled rather than waited for; an exception
// where nothing failed is thrown again.
TEST(JoinAllUntilFailureTest, AFailureCancelsTheElementsInFlightAndAnExceptionPassesUp) {
  auto rt = make_runtime({.workers = 4});
  auto failed = rt->block_on([]() -> asio::awaitable<Answers> {
    auto wait_or_fail = [](std::size_t i) -> asio::awaitable<Answer> {
      if (i == 0) {
        asio::steady_timer hour(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await hour.async_wait(asio::use_awaitable);
        co_return i;
      }
      co_await yield_times(2);
      co_return utils::fail(std::string("second failed"));
    };
    auto joining = join_all_until_failure(count_to(2), 2, wait_or_fail);
    co_return co_await std::move(joining);
  }());
  ASSERT_TRUE(failed);
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error(), "second failed");

  // The exception that stopped the others passes up, not the cancellation they then ended by:
  // the element that throws is the second runner's, while the first runner waits.
  auto thrown = rt->block_on([]() -> asio::awaitable<Answers> {
    auto throw_one = [](std::size_t i) -> asio::awaitable<Answer> {
      if (i == 0) {
        asio::steady_timer hour(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await hour.async_wait(asio::use_awaitable);
        co_return i;
      }
      co_await yield_times(1);
      if (i == 3) throw std::runtime_error("thrown");
      co_return i;
    };
    auto joining = join_all_until_failure(count_to(6), 2, throw_one);
    co_return co_await std::move(joining);
  }());
  ASSERT_FALSE(thrown);
  EXPECT_TRUE(thrown.error().is_panic());
  EXPECT_EQ(thrown.error().panic_message, std::optional<std::string>("thrown"));
}

}  // namespace
}  // namespace olvex::runtime
