#include "tasks/streams/resume_signal.hpp"

#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"

namespace olvex::tasks {

namespace asio = boost::asio;
using boost::system::error_code;
using Waiter = runtime::detail::Completion<error_code>;

struct ResumeSignal::State {
  std::mutex mutex;
  bool fired = false;
  std::uint64_t key = 0;
  Waiter waiter;

  void fire() {
    Waiter woken;
    {
      std::lock_guard lock(mutex);
      fired = true;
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

ResumeSignal::ResumeSignal() : state_(std::make_shared<State>()) {}

// A waiter still parked when the signal goes is woken rather than left hanging.
ResumeSignal::~ResumeSignal() { state_->fire(); }

void ResumeSignal::fire() { state_->fire(); }

bool ResumeSignal::fired() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

asio::awaitable<void> ResumeSignal::wait() {
  auto initiation = [state = state_](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::uint64_t key = 0;
    {
      std::unique_lock lock(state->mutex);
      if (!state->fired) {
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

}  // namespace olvex::tasks
