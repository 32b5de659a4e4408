#include "runtime/speed_limiter.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace olvex::runtime {

namespace {
constexpr double kRefillSeconds = 0.1;
// A single enormous read must not turn into a wait that overflows the duration type.
constexpr double kLongestWaitSeconds = 24.0 * 3600.0;
}  // namespace

struct SpeedLimiter::Bucket {
  Bucket(double rate, const Clock& clock, Sleeper& sleeper)
      : rate(rate), content(rate * kRefillSeconds), last_refill(clock.now()), clock(&clock), sleeper(&sleeper) {}

  // Books n bytes and answers how long the stream must wait before its next read.
  Duration take(std::size_t bytes) {
    std::lock_guard lock(mutex);
    const TimePoint now = clock->now();
    const double elapsed = std::chrono::duration<double>(now - last_refill).count();
    if (elapsed > 0) content = std::min(content + rate * elapsed, rate * kRefillSeconds);
    last_refill = std::max(last_refill, now);
    content -= static_cast<double>(bytes);
    if (content > 0) return Duration::zero();
    const double wait = std::min(kRefillSeconds + (-content / rate), kLongestWaitSeconds);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait));
  }

  std::mutex mutex;
  const double rate;
  double content;
  TimePoint last_refill;
  const Clock* clock;
  Sleeper* sleeper;
};

SpeedLimiter::SpeedLimiter(std::uint64_t bytes_per_second, const Clock& clock, Sleeper& sleeper)
    : rate_(bytes_per_second) {
  if (rate_ != 0) bucket_ = std::make_shared<Bucket>(static_cast<double>(rate_), clock, sleeper);
}

boost::asio::awaitable<void> SpeedLimiter::consume(std::size_t bytes) {
  if (!bucket_) co_return;
  const Duration wait = bucket_->take(bytes);
  if (wait > Duration::zero()) co_await bucket_->sleeper->sleep(wait);
}

}  // namespace olvex::runtime
