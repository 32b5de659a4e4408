/*
 * Hands runs from any sender to one receiver through a deque guarded by the waiter's mutex. send()
 * pushes and then wakes; receive() pops the front or parks, and looks again after each wake.
 */
#include "tasks/run_queue.hpp"

#include <functional>
#include <utility>

#include "runtime/single_waiter.hpp"

namespace olvex::tasks {

namespace asio = boost::asio;

struct RunQueue::State {
  runtime::SingleWaiter waiter;
  std::deque<QueuedTaskRun> runs;  // under waiter.mutex()
};

RunQueue::RunQueue() : state_(std::make_shared<State>()) {}
RunQueue::~RunQueue() = default;

void RunQueue::send(QueuedTaskRun run) {
  {
    std::lock_guard lock(state_->waiter.mutex());
    state_->runs.push_back(std::move(run));
  }
  state_->waiter.wake();
}

std::size_t RunQueue::size() const {
  std::lock_guard lock(state_->waiter.mutex());
  return state_->runs.size();
}

asio::awaitable<QueuedTaskRun> RunQueue::receive() {
  // Held by the coroutine, so a receiver still parked when the RunQueue is destroyed keeps a valid
  // mutex and deque.
  const std::shared_ptr<State> state = state_;
  // Takes no lock itself, so it may run only with waiter.mutex() held.
  const std::function<bool()> ready = [state] { return !state->runs.empty(); };
  for (;;) {
    {
      std::lock_guard lock(state->waiter.mutex());
      if (!state->runs.empty()) {
        QueuedTaskRun run = std::move(state->runs.front());
        state->runs.pop_front();
        co_return run;
      }
    }
    auto parked = state->waiter.wait_unless(ready);
    co_await std::move(parked);
  }
}

}  // namespace olvex::tasks
