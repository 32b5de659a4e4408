#include "tasks/run_queue.hpp"

#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"

namespace olvex::tasks {

namespace asio = boost::asio;
using boost::system::error_code;
using Waiter = runtime::detail::Completion<error_code>;

struct RunQueue::State {
  mutable std::mutex mutex;
  std::deque<QueuedTaskRun> runs;
  std::uint64_t key = 0;
  Waiter waiter;

  void wake() {
    Waiter woken;
    {
      std::lock_guard lock(mutex);
      woken = std::move(waiter);
    }
    woken.complete({});
  }
  void cancel(std::uint64_t waiter_key) {
    Waiter cancelled;
    {
      std::lock_guard lock(mutex);
      if (waiter_key != key) return;
      cancelled = std::move(waiter);
    }
    cancelled.complete(asio::error::operation_aborted);
  }
};

RunQueue::RunQueue() : state_(std::make_shared<State>()) {}
RunQueue::~RunQueue() = default;

void RunQueue::send(QueuedTaskRun run) {
  {
    std::lock_guard lock(state_->mutex);
    state_->runs.push_back(std::move(run));
  }
  state_->wake();
}

std::size_t RunQueue::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->runs.size();
}

asio::awaitable<QueuedTaskRun> RunQueue::receive() {
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->runs.empty()) {
        QueuedTaskRun run = std::move(state_->runs.front());
        state_->runs.pop_front();
        co_return run;
      }
    }
    auto initiation = [state = state_](auto handler) {
      auto slot = asio::get_associated_cancellation_slot(handler);
      std::uint64_t key = 0;
      {
        std::lock_guard lock(state->mutex);
        if (state->runs.empty()) {
          key = ++state->key;
          state->waiter = Waiter(std::move(handler));
        }
      }
      if (key == 0) {
        Waiter(std::move(handler)).complete({});
        return;
      }
      if (slot.is_connected()) {
        slot.assign([weak = std::weak_ptr<State>(state), key](asio::cancellation_type type) {
          if (type == asio::cancellation_type::none) return;
          if (auto s = weak.lock()) s->cancel(key);
        });
      }
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code)>(initiation, asio::use_awaitable);
  }
}

}  // namespace olvex::tasks
