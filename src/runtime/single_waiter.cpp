/*
 * Parks one coroutine as a stored completion in a state shared with its cancellation hook. The
 * condition is checked and the completion stored under one lock. A wake-up or a cancellation moves
 * the completion out under that lock and runs it after unlocking, so only the first of the two
 * resumes the coroutine.
 */
#include "runtime/single_waiter.hpp"

#include <cstdint>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"

namespace olvex::runtime {

namespace asio = boost::asio;
using boost::system::error_code;
using Waiter = detail::Completion<error_code>;

struct SingleWaiter::State {
  mutable std::mutex mutex;
  // Raised before each parking, so real keys start at 1 and 0 can mean "not parked" in
  // wait_unless().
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
      // A hook left from an earlier wait is ignored: once key is 2, cancel(1) leaves the second
      // wait parked.
      if (waiter_key != key) return;
      cancelled = std::move(waiter);
    }
    cancelled.complete(asio::error::operation_aborted);
  }
};

SingleWaiter::SingleWaiter() : state_(std::make_shared<State>()) {}
SingleWaiter::~SingleWaiter() = default;

std::mutex& SingleWaiter::mutex() const { return state_->mutex; }

void SingleWaiter::wake() { state_->wake(); }

asio::awaitable<void> SingleWaiter::wait_unless(std::function<bool()> ready) {
  auto initiation = [state = state_, ready = std::move(ready)](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::uint64_t key = 0;
    {
      std::lock_guard lock(state->mutex);
      // Runs under the mutex, so `ready` must not lock it again.
      if (!ready()) {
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

}  // namespace olvex::runtime
