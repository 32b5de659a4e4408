#pragma once
// VirtualTime: a Clock and Sleeper for tests, in which time moves only when the test says so
// (advance) or, in the default mode, whenever the runtime it watches has nothing left to run:
// then the earliest pending sleep fires at once and the clock jumps to its deadline. A test
// that sleeps for an hour ends in microseconds, and the clock reads exactly one hour later.
//
// Sleepers with the same deadline wake in the order they went to sleep. Destroy VirtualTime
// before the runtime's tasks that sleep on it are gone, or after: either way a sleeper still
// pending ends as a cancelled task.

#include <cstddef>
#include <memory>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/work_tracker.hpp"

namespace olvex::runtime {

class Runtime;

class VirtualTime final : public Clock, public Sleeper, private detail::IdleObserver {
 public:
  enum class Mode {
    // Time moves only through advance().
    manual,
    // Also jumps to the next deadline whenever the runtime is idle.
    advance_when_idle,
  };

  // Not tied to a runtime: advance() fires due sleepers without waiting for anyone.
  VirtualTime();
  explicit VirtualTime(Runtime& runtime, Mode mode = Mode::advance_when_idle);
  ~VirtualTime() override;
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  TimePoint now() const override;
  boost::asio::awaitable<void> sleep(Duration duration) override;

  // Moves time forward by the duration, waking every sleeper whose deadline falls inside it in
  // deadline order. Called from outside the runtime, it lets the runtime settle before each
  // wake-up, so a woken task that sleeps again within the span is woken too.
  void advance(Duration duration);
  // Sleepers not yet woken.
  std::size_t sleepers() const;
  // How long each of them still has to sleep, the earliest first: tells apart two sleeps that a
  // task may be in (a time limit's and its own pause) where their count alone does not.
  std::vector<Duration> sleeps_left() const;

  // The reading of a fresh VirtualTime.
  static TimePoint start_time() noexcept;

  struct State;

 private:
  void on_idle() override;

  std::shared_ptr<State> state_;
  Runtime* runtime_ = nullptr;
  std::shared_ptr<detail::WorkTracker> tracker_;
};

}  // namespace olvex::runtime
