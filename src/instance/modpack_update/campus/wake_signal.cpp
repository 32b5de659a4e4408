/*
 * Keeps the listeners in a state block that the signal owns and subscriptions only point to
 * weakly, so a subscription may outlive its signal.
 */
#include "instance/modpack_update/campus/wake_signal.hpp"

#include <vector>

namespace olvex::instance::modpack_update {

void WakeSignal::Subscription::end() noexcept {
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    state->listeners.erase(key_);
  }
  state_.reset();
}

WakeSignal::Subscription WakeSignal::subscribe(std::function<void()> wake) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t key = ++state_->next_key;
  state_->listeners.emplace(key, std::move(wake));
  return Subscription(state_, key);
}

void WakeSignal::notify_all() {
  // The callbacks are copied so that they run without the lock, and one may itself subscribe or
  // end a subscription. The price is that a callback already copied can still run after its
  // subscription ended.
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, wake] : state_->listeners) woken.push_back(wake);
  }
  for (const auto& wake : woken) wake();
}

}  // namespace olvex::instance::modpack_update
