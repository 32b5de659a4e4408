#pragma once
// SingleWaiter: one task parked until another thread says the condition it waits for may hold.
// The condition lives under the waiter's own mutex, so a wake-up that comes between the check
// and the parking is never lost. A parked wait whose task is aborted ends with
// operation_aborted, like every other wait of the runtime.

#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace olvex::runtime {

class SingleWaiter {
 public:
  SingleWaiter();
  ~SingleWaiter();
  SingleWaiter(const SingleWaiter&) = delete;
  SingleWaiter& operator=(const SingleWaiter&) = delete;

  // Guards the condition together with the waiter.
  std::mutex& mutex() const;
  // Completes at once when `ready` (called with the mutex held) holds; otherwise parks until
  // the next wake(). One waiter at a time; `ready` is not asked again after the wake-up.
  boost::asio::awaitable<void> wait_unless(std::function<bool()> ready);
  // Resumes the parked waiter, if there is one. Call without holding the mutex.
  void wake();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace olvex::runtime
