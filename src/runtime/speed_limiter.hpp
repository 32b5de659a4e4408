#pragma once
// SpeedLimiter: a token bucket that caps the sum of many byte streams at a rate. Copies share
// one bucket. The bucket holds at most a tenth of a second's worth of bytes and starts full; a
// stream calls consume(n) after it has passed n bytes on, and when that leaves the bucket empty
// or in debt, the call waits 0.1 s plus the time the debt takes to refill before the stream
// reads again. A rate of 0 means no limit.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "runtime/clock.hpp"

namespace olvex::runtime {

class SpeedLimiter {
 public:
  // Clock and sleeper must outlive every copy.
  SpeedLimiter(std::uint64_t bytes_per_second, const Clock& clock, Sleeper& sleeper);

  boost::asio::awaitable<void> consume(std::size_t bytes);

  std::uint64_t bytes_per_second() const noexcept { return rate_; }
  bool unlimited() const noexcept { return rate_ == 0; }

 private:
  struct Bucket;
  std::uint64_t rate_;
  std::shared_ptr<Bucket> bucket_;
};

}  // namespace olvex::runtime
