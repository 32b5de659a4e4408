/*
 * Keeps a simulated clock and an ordered map of suspended sleeps behind one mutex. sleep() files a
 * coroutine's completion under its deadline; advance(), the idle callback or a cancellation later
 * takes it out and completes it. Removal happens under the lock and completion after it, so a wake
 * and a cancellation cannot both complete one sleep, and the woken code can take the same mutex
 * again.
 */
#include "runtime/virtual_time.hpp"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/completion.hpp"
#include "runtime/runtime.hpp"

namespace olvex::runtime {

namespace asio = boost::asio;
using boost::system::error_code;

struct VirtualTime::State {
  using Key = std::pair<TimePoint, std::uint64_t>;

  mutable std::mutex mutex;
  TimePoint now = VirtualTime::start_time();
  std::uint64_t next_seq = 0;
  std::map<Key, detail::Completion<error_code>> sleepers;

  void cancel(const Key& key) {
    detail::Completion<error_code> sleeper;
    {
      std::lock_guard lock(mutex);
      auto it = sleepers.find(key);
      if (it == sleepers.end()) return;
      sleeper = std::move(it->second);
      sleepers.erase(it);
    }
    sleeper.complete(asio::error::operation_aborted);
  }

  // Wakes the earliest sleeper due by the limit; false when there is none.
  bool fire_next(TimePoint limit) {
    detail::Completion<error_code> sleeper;
    {
      std::lock_guard lock(mutex);
      // Keys sort by deadline, then by sequence number, so begin() is the next to wake. A deadline
      // equal to the limit counts as due.
      if (sleepers.empty() || sleepers.begin()->first.first > limit) return false;
      auto it = sleepers.begin();
      if (it->first.first > now) now = it->first.first;
      sleeper = std::move(it->second);
      sleepers.erase(it);
    }
    sleeper.complete({});
    return true;
  }
};

TimePoint VirtualTime::start_time() noexcept { return TimePoint(std::chrono::hours(1000)); }

VirtualTime::VirtualTime() : state_(std::make_shared<State>()) {}

VirtualTime::VirtualTime(Runtime& runtime, Mode mode)
    : state_(std::make_shared<State>()), runtime_(&runtime), tracker_(runtime.work_tracker()) {
  // Registered last: a worker may call on_idle at once, and it needs state_.
  if (mode == Mode::advance_when_idle) tracker_->set_observer(this);
}

VirtualTime::~VirtualTime() {
  // Detaching first waits out a running on_idle, so no idle callback touches the map while it is
  // emptied.
  if (tracker_) tracker_->set_observer(nullptr);
  std::map<State::Key, detail::Completion<error_code>> pending;
  {
    std::lock_guard lock(state_->mutex);
    pending.swap(state_->sleepers);
  }
  // Destroyed outside the lock: tearing a frame down may run its cancellation hook.
  pending.clear();
}

TimePoint VirtualTime::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

asio::awaitable<void> VirtualTime::sleep(Duration duration) {
  auto initiation = [state = state_, duration](auto handler) {
    std::unique_lock lock(state->mutex);
    if (duration <= Duration::zero()) {
      lock.unlock();
      detail::Completion<error_code>(std::move(handler)).complete({});
      return;
    }
    const State::Key key{state->now + duration, state->next_seq++};
    // The hook is set before the handler is moved away. The mutex is held across both steps, so a
    // cancel on another thread waits until there is an entry to find.
    detail::on_cancel(handler, [weak = std::weak_ptr<State>(state), key] {
      if (auto s = weak.lock()) s->cancel(key);
    });
    state->sleepers.emplace(key, detail::Completion<error_code>(std::move(handler)));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code)>(
      initiation, asio::use_awaitable);
}

void VirtualTime::advance(Duration duration) {
  TimePoint target;
  {
    std::lock_guard lock(state_->mutex);
    target = state_->now + duration;
  }
  // A worker's own running handler counts as busy, so waiting for idle there would never end.
  const bool can_wait = tracker_ && !runtime_->on_worker_thread();
  for (;;) {
    if (can_wait) tracker_->wait_idle();
    // For advance(10 s) from outside the runtime, a task woken at 3 s that sleeps 4 s more is
    // woken again at 7 s.
    if (!state_->fire_next(target)) break;
  }
  std::lock_guard lock(state_->mutex);
  if (state_->now < target) state_->now = target;
}

std::size_t VirtualTime::sleepers() const {
  std::lock_guard lock(state_->mutex);
  return state_->sleepers.size();
}

std::vector<Duration> VirtualTime::sleeps_left() const {
  std::lock_guard lock(state_->mutex);
  std::vector<Duration> left;
  left.reserve(state_->sleepers.size());
  for (const auto& [key, sleeper] : state_->sleepers) left.push_back(key.first - state_->now);
  return left;
}

// Any deadline qualifies, but one sleeper wakes per call; the next waits for another idle report.
void VirtualTime::on_idle() { state_->fire_next(TimePoint::max()); }

}  // namespace olvex::runtime
