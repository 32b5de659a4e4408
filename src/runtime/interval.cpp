/*
 * Ticks on a fixed grid set by the first call, which returns at once.
 */
#include "runtime/interval.hpp"

#include <chrono>

namespace olvex::runtime {

Interval::Interval(Duration period, const Clock& clock, Sleeper& sleeper)
    : period_(period > Duration::zero() ? period : std::chrono::milliseconds(1)),
      clock_(&clock),
      sleeper_(&sleeper) {}

boost::asio::awaitable<TimePoint> Interval::tick() {
  if (!next_) next_ = clock_->now();
  const TimePoint due = *next_;
  const TimePoint now = clock_->now();
  if (due > now) co_await sleeper_->sleep(due - now);
  // Counted from the due time, so late ticks catch up: period 10, called at 35, gives 10, 20, 30
  // without sleeping.
  next_ = due + period_;
  co_return due;
}

}  // namespace olvex::runtime
