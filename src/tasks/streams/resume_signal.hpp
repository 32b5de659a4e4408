#pragma once
// ResumeSignal: the one-shot wake-up through which a paused transfer waits for its task to be
// resumed. Firing before the wait begins is not lost: the wait then completes at once. A wait
// whose task is aborted ends with operation_aborted, like every other wait of the runtime.

#include <memory>

#include <boost/asio/awaitable.hpp>

namespace olvex::tasks {

class ResumeSignal {
 public:
  ResumeSignal();
  ~ResumeSignal();
  ResumeSignal(const ResumeSignal&) = delete;
  ResumeSignal& operator=(const ResumeSignal&) = delete;

  // Wakes the waiter, now or whenever it comes. Safe from any thread.
  void fire();
  bool fired() const;
  // One waiter at a time.
  boost::asio::awaitable<void> wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace olvex::tasks
