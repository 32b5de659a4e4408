/*
 * Keeps a flag that only goes from false to true and wakes the waiter after setting it; the
 * destructor takes the same path as fire(), and wait() passes the flag on as the condition for not
 * parking.
 */
#include "tasks/streams/resume_signal.hpp"

#include <functional>
#include <mutex>

#include "runtime/single_waiter.hpp"

namespace olvex::tasks {

namespace asio = boost::asio;

struct ResumeSignal::State {
  runtime::SingleWaiter waiter;
  bool fired = false;  // under waiter.mutex()

  void fire() {
    {
      std::lock_guard lock(waiter.mutex());
      fired = true;
    }
    waiter.wake();
  }
};

ResumeSignal::ResumeSignal() : state_(std::make_shared<State>()) {}

// A waiter still parked when the signal goes is woken rather than left hanging.
ResumeSignal::~ResumeSignal() { state_->fire(); }

void ResumeSignal::fire() { state_->fire(); }

bool ResumeSignal::fired() const {
  std::lock_guard lock(state_->waiter.mutex());
  return state_->fired;
}

asio::awaitable<void> ResumeSignal::wait() {
  // This copy lives in the coroutine frame, so State outlasts a ResumeSignal that is destroyed
  // while the wait is suspended.
  const std::shared_ptr<State> state = state_;
  const std::function<bool()> ready = [state] { return state->fired; };
  auto parked = state->waiter.wait_unless(ready);
  co_await std::move(parked);
}

}  // namespace olvex::tasks
