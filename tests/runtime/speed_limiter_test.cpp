#include "runtime/speed_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/virtual_time.hpp"
#include "runtime_test_support.hpp"

namespace olvex::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::make_runtime;

asio::awaitable<void> stream(SpeedLimiter limiter, std::size_t total, std::size_t chunk) {
  for (std::size_t sent = 0; sent < total; sent += chunk) co_await limiter.consume(chunk);
}

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

TEST(SpeedLimiterTest, ARateOfZeroNeverWaits) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  SpeedLimiter limiter(0, time, time);
  EXPECT_TRUE(limiter.unlimited());
  ASSERT_TRUE(rt->block_on(stream(limiter, 10'000'000'000, 1'000'000'000)));
  EXPECT_EQ(time.now(), VirtualTime::start_time());
}

TEST(SpeedLimiterTest, WaitsOnlyOnceTheTenthSecondBucketIsSpent) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  // 1000 bytes per second: the bucket holds 100 bytes.
  SpeedLimiter limiter(1000, time, time);
  struct Step {
    std::size_t bytes;
    Duration waited;
  };
  const Step steps[] = {
      {60, 0ms},     // 40 left
      {40, 100ms},   // empty: a tenth of a second
      {150, 150ms},  // refilled to the cap of 100, then 50 in debt: 0.1 s plus 50 bytes' worth
      {50, 0ms},     // 150 ms refilled the debt and the bucket; 50 left
  };
  for (const auto& step : steps) {
    const TimePoint before = time.now();
    ASSERT_TRUE(rt->block_on(limiter.consume(step.bytes)));
    EXPECT_EQ(time.now() - before, step.waited) << step.bytes << " bytes";
  }
}

TEST(SpeedLimiterTest, CopiesShareOneBucketSoTheSumOfStreamsKeepsTheRate) {
  auto rt = make_runtime();
  VirtualTime time(*rt);
  const std::uint64_t rate = 100'000;
  SpeedLimiter limiter(rate, time, time);
  const std::size_t per_stream = 250'000;
  std::vector<JoinHandle<void>> streams;
  for (int i = 0; i < 4; ++i) streams.push_back(rt->spawn(stream(limiter, per_stream, 1'500)));
  for (auto& s : streams) ASSERT_TRUE(std::move(s).wait());
  const double elapsed = seconds(time.now() - VirtualTime::start_time());
  const double total = 4.0 * per_stream;
  // Never faster than the rate allows (the first tenth of a second comes free)...
  EXPECT_GE(elapsed, (total - rate * 0.1) / rate);
  // ...and not much slower either.
  EXPECT_LE(elapsed, total / rate * 1.25);
}

}  // namespace
}  // namespace olvex::runtime
