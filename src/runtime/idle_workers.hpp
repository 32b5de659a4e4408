#pragma once
// How the runtime's workers wait for work. Left to itself, Asio's scheduler has every idle worker
// wait on its one condition variable and signals one of them for each handler it queues and for
// each handler it takes while others are queued, whether or not a worker is already awake to take
// it: most of those wake-ups find nothing left to do, and each costs several futex calls (the
// signal, the wait, the mutex taken back on waking). Here at most one idle worker waits inside
// Asio (the listener: Asio wakes it for queued handlers and I/O as before); the other idle
// workers sleep on a flag of their own. When the listener goes off to run a handler, one sleeper
// is woken to take its place, and only if no worker is already awake looking for work; a woken
// worker that finds a handler to run wakes the next one on the same terms, so a burst of work
// still reaches every worker, one wake-up per worker that gets something to do.
//
// Workers are started as they are needed, up to the runtime's count: the first at once, and
// another whenever a worker that was listening or searching goes off to run a handler and there
// is nobody left to take its place, neither awake nor asleep. So the listener's place is kept
// filled exactly as it would be with every worker started, and a command that runs a handful of
// handlers one after another starts two workers, not one per processor: a burst of work still
// reaches the full count within one thread start per worker, and work queued while every started
// worker is blocked still gets a worker of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace olvex::runtime::detail {

class IdleWorkers {
 public:
  // Starts the thread of worker number `index`, which calls arrive() and then serve(); throws
  // std::system_error when no thread can be started. Called under this object's lock, never
  // again once stop() has begun.
  using Starter = std::function<void(std::size_t index)>;

  IdleWorkers(std::size_t capacity, Starter starter);
  IdleWorkers(const IdleWorkers&) = delete;
  IdleWorkers& operator=(const IdleWorkers&) = delete;

  // Starts worker 0; throws what the starter throws.
  void start_first();
  // On a worker's own thread, once, before it first serves: it was counted as searching.
  void arrive() noexcept;
  // Workers started so far (at most the capacity).
  std::size_t started() const noexcept { return started_.load(std::memory_order_acquire); }

  // Runs io's handlers on the calling thread, worker number `index`, until io is stopped. A
  // handler that throws leaves through it; calling it again resumes serving.
  void serve(boost::asio::io_context& io, std::size_t index);
  // After io was stopped: wakes every sleeping worker so that it returns from serve.
  void stop();

  // On a worker that is the listener or is searching, when it starts running a handler.
  void began_handler() noexcept;

 private:
  struct alignas(64) Sleeper {
    std::atomic<std::uint32_t> woken{0};
  };

  bool try_listen() noexcept;
  // false: stop; true: look for work again (woken, or the listener's place fell free).
  bool sleep(std::size_t index);
  void wake_one_if_nobody_looks() noexcept;
  // Under mutex_. false when the count is reached, the runtime is stopping or no thread could
  // be started.
  bool start_worker_locked() noexcept;
  // Under mutex_: starts worker `index`; throws what the starter throws, counting nothing then.
  void start_locked(std::size_t index);
  void leave_roles() noexcept;

  std::atomic<bool> listener_{false};
  // Workers woken from sleep that have not yet found a handler, taken the listener's place or
  // gone back to sleep.
  std::atomic<std::size_t> searching_{0};
  std::atomic<bool> stopping_{false};
  const std::size_t capacity_;
  Starter starter_;
  std::atomic<std::size_t> started_{0};  // written under mutex_
  // Set when a thread could not be started: the workers already running carry on alone.
  bool no_more_threads_ = false;  // under mutex_
  std::unique_ptr<Sleeper[]> sleepers_;
  std::mutex mutex_;
  std::vector<std::size_t> asleep_;  // under mutex_
};

// Set on a worker while it is the listener or searching, so the start of its next handler hands
// that role on. Read at the start of every tracked handler; kept to one thread-local pointer.
inline constinit thread_local IdleWorkers* t_hand_on = nullptr;

inline void note_handler_start() noexcept {
  if (IdleWorkers* workers = t_hand_on) workers->began_handler();
}

}  // namespace olvex::runtime::detail
