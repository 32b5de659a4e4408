#include "runtime/idle_workers.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

namespace olvex::runtime::detail {

namespace {

// A sleeper waits on its flag with the futex itself: std::atomic's wait spins through a dozen
// sched_yield calls first, which on a loaded machine hands the processor away for nothing
// (a sleeper is woken only when there is work, after a fair while).
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void wait_while_zero(std::atomic<std::uint32_t>& flag) noexcept {
  while (flag.load(std::memory_order_acquire) == 0) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&flag), FUTEX_WAIT_PRIVATE, 0u, nullptr, nullptr, 0);
  }
}

void wake(std::atomic<std::uint32_t>& flag) noexcept {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&flag), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

enum class Role : std::uint8_t { Running, Searching, Listening };

// What the calling worker is doing right now; t_hand_on is set exactly when this is not Running.
constinit thread_local Role t_role = Role::Running;

}  // namespace

IdleWorkers::IdleWorkers(std::size_t capacity, Starter starter)
    : capacity_(capacity), starter_(std::move(starter)), sleepers_(std::make_unique<Sleeper[]>(capacity)) {
  asleep_.reserve(capacity);
}

void IdleWorkers::start_first() {
  std::lock_guard lock(mutex_);
  start_locked(0);
}

void IdleWorkers::start_locked(std::size_t index) {
  // The new worker counts as searching from now on, so nobody else starts one for the same place.
  searching_.fetch_add(1);
  try {
    starter_(index);
  } catch (...) {
    searching_.fetch_sub(1);
    throw;
  }
  started_.store(index + 1, std::memory_order_release);
}

void IdleWorkers::arrive() noexcept {
  t_role = Role::Searching;
  t_hand_on = this;
}

bool IdleWorkers::start_worker_locked() noexcept {
  const std::size_t index = started_.load(std::memory_order_relaxed);
  if (index >= capacity_ || no_more_threads_ || stopping_.load()) return false;
  try {
    start_locked(index);
  } catch (...) {
    no_more_threads_ = true;
    return false;
  }
  return true;
}

void IdleWorkers::serve(boost::asio::io_context& io, std::size_t index) {
  // Whatever way this returns (a handler threw, io stopped), the roles are given back so that the
  // others never count on this worker.
  struct LeaveRoles {
    IdleWorkers* self;
    ~LeaveRoles() { self->leave_roles(); }
  } leave{this};
  for (;;) {
    if (io.stopped()) return;
    if (io.poll() > 0) {
      // Handlers that are not tracked do not say when they start; the role goes on now.
      if (t_role != Role::Running) began_handler();
      continue;
    }
    if (io.stopped()) return;
    if (try_listen()) {
      io.run_one();
      if (t_role != Role::Running) began_handler();
      continue;
    }
    if (!sleep(index)) return;
  }
}

bool IdleWorkers::try_listen() noexcept {
  bool expected = false;
  if (!listener_.compare_exchange_strong(expected, true)) return false;
  if (t_role == Role::Searching) searching_.fetch_sub(1);
  t_role = Role::Listening;
  t_hand_on = this;
  return true;
}

void IdleWorkers::began_handler() noexcept {
  const Role was = t_role;
  t_role = Role::Running;
  t_hand_on = nullptr;
  if (was == Role::Listening) {
    listener_.store(false);
  } else if (was == Role::Searching) {
    searching_.fetch_sub(1);
  } else {
    return;
  }
  // Both stores above come before this look (sequentially consistent), and a worker about to
  // sleep gives up its search before it looks at the listener's place: one of the two always
  // sees the other, so the place never stays empty while a worker sleeps.
  wake_one_if_nobody_looks();
}

void IdleWorkers::leave_roles() noexcept {
  if (t_role != Role::Running) began_handler();
}

void IdleWorkers::wake_one_if_nobody_looks() noexcept {
  if (listener_.load() || searching_.load() != 0) return;
  std::lock_guard lock(mutex_);
  if (asleep_.empty()) {
    // Every started worker is running a handler. A new one is started only if the place is still
    // empty: a thread, unlike a wake-up, is not given back when it finds nothing to do.
    if (!listener_.load() && searching_.load() == 0) start_worker_locked();
    return;
  }
  Sleeper& sleeper = sleepers_[asleep_.back()];
  asleep_.pop_back();
  searching_.fetch_add(1);
  sleeper.woken.store(1, std::memory_order_release);
  // Sleepers live as long as this object, so the notification may come after the sleeper left.
  wake(sleeper.woken);
}

bool IdleWorkers::sleep(std::size_t index) {
  if (t_role == Role::Searching) {
    t_role = Role::Running;
    t_hand_on = nullptr;
    searching_.fetch_sub(1);
  }
  Sleeper& me = sleepers_[index];
  {
    std::lock_guard lock(mutex_);
    if (stopping_.load()) return false;
    // The listener's place fell free since this worker found it taken: take it instead.
    if (!listener_.load()) return true;
    me.woken.store(0, std::memory_order_relaxed);
    asleep_.push_back(index);
  }
  wait_while_zero(me.woken);
  if (stopping_.load()) return false;
  // The waker counted this worker as searching.
  t_role = Role::Searching;
  t_hand_on = this;
  return true;
}

void IdleWorkers::stop() {
  std::lock_guard lock(mutex_);
  stopping_.store(true);
  for (const std::size_t index : asleep_) {
    sleepers_[index].woken.store(1, std::memory_order_release);
    wake(sleepers_[index].woken);
  }
  asleep_.clear();
}

}  // namespace olvex::runtime::detail
