// The run_blocking family's answers: the job's own result, and a lost job as each caller's error.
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

// Each answer has two layers: the outer result says whether the coroutine itself came to an end,
// the inner one is what run_blocking answered. A job is lost when it throws, and the test shows
// how that loss is put into words for an IoError, a plain string and an OlvexError.
TEST(BlockingPoolTest, RunBlockingAnswersTheJobsOwnResultAndALostJobAsItsErrorType) {
  auto rt = make_runtime();
  using Io = utils::Result<int, utils::IoError>;
  using Text = utils::Result<int, std::string>;
  using Olvex = utils::Result<void, utils::OlvexError>;

  auto value = rt->block_on([]() -> asio::awaitable<Io> {
    auto job = []() -> Io { return 7; };
    co_return co_await run_blocking(std::move(job));
  }());
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(value->value(), 7);

  // A failure the job returns is an ordinary answer and comes back with its own text, not with the
  // fixed one for a lost job.
  auto own_error = rt->block_on([]() -> asio::awaitable<Text> {
    auto job = []() -> Text { return utils::fail(std::string("no such pack")); };
    co_return co_await run_blocking(std::move(job));
  }());
  ASSERT_TRUE(own_error);
  ASSERT_FALSE(*own_error);
  EXPECT_EQ(own_error->error(), "no such pack");

  auto lost_io = rt->block_on([]() -> asio::awaitable<Io> {
    auto job = []() -> Io { throw std::runtime_error("disk on fire"); };
    co_return co_await run_blocking(std::move(job));
  }());
  // The outer result still holds a value: the job's exception does not end the awaiting task, it
  // becomes the inner error.
  ASSERT_TRUE(lost_io);
  ASSERT_FALSE(*lost_io);
  EXPECT_EQ(lost_io->error().kind(), utils::IoErrorKind::Other);
  // The exception's own text, "disk on fire", does not appear in the answer.
  EXPECT_EQ(lost_io->error().to_string(), "background task failed");

  auto lost_text = rt->block_on([]() -> asio::awaitable<Text> {
    auto job = []() -> Text { throw std::runtime_error("disk on fire"); };
    co_return co_await run_blocking(std::move(job));
  }());
  ASSERT_TRUE(lost_text);
  ASSERT_FALSE(*lost_text);
  EXPECT_EQ(lost_text->error(), "background task failed");

  auto lost_olvex = rt->block_on([]() -> asio::awaitable<Olvex> {
    auto job = []() -> Olvex { throw std::runtime_error("disk on fire"); };
    co_return co_await run_blocking(std::move(job));
  }());
  ASSERT_TRUE(lost_olvex);
  ASSERT_FALSE(*lost_olvex);
  EXPECT_EQ(lost_olvex->error().message, "background task failed");
}

// Here the caller supplies the error for a lost job. The three runs show that it is used only when
// the job throws, and that a value or an error returned by the job passes through unchanged.
TEST(BlockingPoolTest, RunBlockingGivesTheCallersErrorForALostJobOnly) {
  auto rt = make_runtime();
  using Olvex = utils::Result<int, utils::OlvexError>;
  const auto run = [&rt](std::function<Olvex()> body) {
    // The job is a parameter of the coroutine and not a capture, so it is kept in the coroutine's
    // own frame.
    return rt->block_on([](std::function<Olvex()> job) -> asio::awaitable<Olvex> {
      // Built before the job runs and handed over along with it, whether or not it will be needed.
      utils::OlvexError lost("Modpack archive task failed: background task failed");
      co_return co_await run_blocking(std::move(job), std::move(lost));
    }(std::move(body)));
  };

  auto value = run([] { return Olvex(7); });
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(value->value(), 7);

  auto own_error = run([]() -> Olvex { return utils::fail(utils::OlvexError("no such pack")); });
  ASSERT_TRUE(own_error);
  ASSERT_FALSE(*own_error);
  EXPECT_EQ(own_error->error().message, "no such pack");

  auto lost = run([]() -> Olvex { throw std::runtime_error("disk on fire"); });
  ASSERT_TRUE(lost);
  ASSERT_FALSE(*lost);
  EXPECT_EQ(lost->error().message, "Modpack archive task failed: background task failed");
}

TEST(BlockingPoolTest, RunBlockingOrAnswersThePlainValueOrTheStandInForALostJob) {
  auto rt = make_runtime();
  using Names = std::vector<std::string>;
  const auto run = [&rt](std::function<Names()> body) {
    return rt->block_on([](std::function<Names()> job) -> asio::awaitable<Names> {
      // No job here returns this name, so it cannot be mistaken for a real answer or for an empty
      // one.
      Names lost{"<lost>"};
      co_return co_await run_blocking_or(std::move(job), std::move(lost));
    }(std::move(body)));
  };

  auto value = run([] { return Names{"a.jar", "b.jar"}; });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, (Names{"a.jar", "b.jar"}));
  // An empty answer is the job's, not a lost job's.
  auto empty = run([] { return Names{}; });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto lost = run([]() -> Names { throw std::runtime_error("disk on fire"); });
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost, (Names{"<lost>"}));
}

}  // namespace
}  // namespace olvex::runtime
