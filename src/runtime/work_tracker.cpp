#include "runtime/work_tracker.hpp"

namespace olvex::runtime::detail {

void WorkTracker::wait_idle() const noexcept {
  for (std::int64_t seen = busy_.load(std::memory_order_acquire); seen != 0;
       seen = busy_.load(std::memory_order_acquire)) {
    busy_.wait(seen, std::memory_order_acquire);
  }
}

void WorkTracker::set_observer(IdleObserver* observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = observer;
  observed_.store(observer != nullptr, std::memory_order_release);
}

void WorkTracker::became_idle() noexcept {
  busy_.notify_all();
  if (!observed_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(observer_mutex_);
  // The count may have risen again meanwhile; only a runtime that is still idle is reported.
  if (observer_ != nullptr && idle()) observer_->on_idle();
}

}  // namespace olvex::runtime::detail
