#pragma once
// Interval: a periodic tick on the injectable clock. The first tick is due at once, each next
// one a period after the previous one was due; ticks missed while the owner was busy are
// delivered one after another, so a loop that counts ticks never loses one.

#include "runtime/clock.hpp"

#include <optional>

namespace olvex::runtime {

class Interval {
 public:
  // A period that is not positive would tick without end; it is taken as one millisecond.
  Interval(Duration period, const Clock& clock, Sleeper& sleeper);

  // Waits for the next tick and answers the instant it was due. A cancelled wait leaves the
  // tick pending for the next call.
  boost::asio::awaitable<TimePoint> tick();

  Duration period() const noexcept { return period_; }

 private:
  Duration period_;
  const Clock* clock_;
  Sleeper* sleeper_;
  std::optional<TimePoint> next_;
};

}  // namespace olvex::runtime
