/*
 * Runs parallel_blocking over a grid of item counts and job numbers and checks that each index is
 * handled once and its result lands in its own place.
 */
#include "runtime/parallel_blocking.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using test::make_runtime;
using Outcomes = utils::Result<std::vector<std::size_t>, std::string>;

TEST(ParallelBlockingTest, EveryItemOnceInIndexOrderWhateverTheNumberOfJobs) {
  auto rt = make_runtime({.workers = 2});
  for (const std::size_t count : {0u, 1u, 7u, 200u}) {
    // 0 must still get the work done, and 64 is more jobs than some counts have items.
    for (const std::size_t parallelism : {0u, 1u, 3u, 64u}) {
      std::atomic<std::size_t> calls{0};
      std::mutex mutex;
      std::set<std::thread::id> threads;
      auto result = rt->block_on([&]() -> asio::awaitable<Outcomes> {
        auto check = [&](std::size_t i) {
          ++calls;
          // The check may run on several threads at once, and the set, unlike the atomic counter,
          // needs a lock.
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
          return i * i;
        };
        co_return co_await parallel_blocking(count, parallelism, std::move(check));
      }());
      ASSERT_TRUE(result && *result) << count << " " << parallelism;
      ASSERT_EQ((*result)->size(), count);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ((**result)[i], i * i);
      EXPECT_EQ(calls.load(), count);
      if (parallelism == 1) {
        // At most one, not exactly one: with no items no thread is recorded.
        EXPECT_LE(threads.size(), 1u);
      }
    }
  }
}

}  // namespace
}  // namespace olvex::runtime
