/*
 * Shares one small state between a sender and a receiver: its stage leaves Pending a single time,
 * for Sent or Dropped, under the waiter's mutex, and the waiter is woken after that lock is
 * released.
 */
#include "instance/modpack_update/jobs/start_signal.hpp"

#include <mutex>

#include "runtime/single_waiter.hpp"

namespace olvex::instance::modpack_update {
namespace detail {

struct StartSignalState {
  enum class Stage { Pending, Sent, Dropped };
  runtime::SingleWaiter waiter;
  // Guarded by the waiter's mutex.
  Stage stage = Stage::Pending;

  void settle(Stage to) {
    {
      std::lock_guard lock(waiter.mutex());
      if (stage != Stage::Pending) return;
      stage = to;
    }
    waiter.wake();
  }
};

}  // namespace detail

using detail::StartSignalState;

StartSignalSender& StartSignalSender::operator=(StartSignalSender&& other) noexcept {
  if (this != &other) {
    // The signal held so far ends as dropped, so a receiver waiting on it is not left hanging.
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

void StartSignalSender::send() {
  // Moving the pointer out empties the sender, so the destructor's later drop() finds nothing to
  // settle.
  if (auto state = std::move(state_)) state->settle(StartSignalState::Stage::Sent);
}

void StartSignalSender::drop() noexcept {
  if (auto state = std::move(state_)) state->settle(StartSignalState::Stage::Dropped);
}

boost::asio::awaitable<bool> StartSignalReceiver::wait() {
  if (!state_) co_return false;
  // A reference of its own, so the state outlives a suspension during which the receiver may go
  // away.
  std::shared_ptr<StartSignalState> state = state_;
  co_await state->waiter.wait_unless([&state] { return state->stage != StartSignalState::Stage::Pending; });
  std::lock_guard lock(state->waiter.mutex());
  co_return state->stage == StartSignalState::Stage::Sent;
}

std::pair<StartSignalSender, StartSignalReceiver> make_start_signal() {
  auto state = std::make_shared<StartSignalState>();
  return {StartSignalSender(state), StartSignalReceiver(state)};
}

}  // namespace olvex::instance::modpack_update
