#pragma once
// WorkTracker counts the work a runtime has in hand: handlers queued or running on its workers
// and jobs on its blocking pool. When the count drops to zero every task is waiting on
// something outside the runtime (a timer, a socket, a lock held elsewhere); the virtual clock
// uses that moment to move time on, and tests use it to know the runtime has settled.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace olvex::runtime::detail {

class IdleObserver {
 public:
  // Called on the thread whose work made the count drop to zero. It may start new work.
  virtual void on_idle() = 0;

 protected:
  ~IdleObserver() = default;
};

class WorkTracker {
 public:
  void enter() noexcept { busy_.fetch_add(1, std::memory_order_acq_rel); }
  void leave() noexcept {
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) became_idle();
  }
  bool idle() const noexcept { return busy_.load(std::memory_order_acquire) == 0; }
  // Blocks the calling thread until the count is zero.
  void wait_idle() const noexcept;
  // At most one observer; nullptr detaches. Detaching waits for a running on_idle to return.
  void set_observer(IdleObserver* observer);

 private:
  void became_idle() noexcept;

  std::atomic<std::int64_t> busy_{0};
  std::atomic<bool> observed_{false};
  std::mutex observer_mutex_;
  IdleObserver* observer_ = nullptr;
};

}  // namespace olvex::runtime::detail
