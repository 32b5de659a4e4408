#pragma once
// The time everything that waits goes through: Clock tells the time, Sleeper waits. Code that
// retries, polls, ticks or times out takes both, so tests can hand it VirtualTime and run in
// virtual time. The real ones are the steady clock and Asio timers.
//
// A sleep that is cancelled (its task aborted, or it lost a race in with_timeout) ends with
// operation_aborted, which unwinds the sleeping coroutine.

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace olvex::runtime {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Completes after the duration has passed; at once (after a yield) when it is not positive.
  virtual boost::asio::awaitable<void> sleep(Duration duration) = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class RealSleeper final : public Sleeper {
 public:
  boost::asio::awaitable<void> sleep(Duration duration) override;
};

// Process-wide real instances.
RealClock& real_clock() noexcept;
RealSleeper& real_sleeper() noexcept;

}  // namespace olvex::runtime
