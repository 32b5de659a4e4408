/*
 * Implements the first-come lock behind AsyncMutex. A task that finds the lock taken is parked as
 * a completion in a queue, and releasing a token passes ownership to the oldest entry. The state
 * is shared by the lock object and its tokens, so a token may outlive the lock.
 */
#include "runtime/async_mutex.hpp"

#include <map>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"

namespace olvex::runtime::detail {

namespace asio = boost::asio;
using boost::system::error_code;

using LockWaiter = Completion<error_code, AsyncLockToken>;

// Waiters exist only while locked_ is true, which is why testing that flag alone keeps newcomers
// from overtaking the queue. Completions run after mutex_ is released, since a dropped token calls
// unlock() and would take the same non-recursive mutex again.
class AsyncLockState : public std::enable_shared_from_this<AsyncLockState> {
 public:
  // Takes the lock at once when it is free and nobody waits; otherwise queues the waiter.
  void enqueue(LockWaiter waiter, std::uint64_t& key_out, bool& queued) {
    {
      std::lock_guard lock(mutex_);
      queued = locked_;
      if (locked_) {
        key_out = next_key_++;
        queue_.emplace(key_out, std::move(waiter));
        return;
      }
      locked_ = true;
    }
    waiter.complete({}, AsyncLockToken(shared_from_this()));
  }

  bool try_take() {
    std::lock_guard lock(mutex_);
    if (locked_) return false;
    locked_ = true;
    return true;
  }

  // A key no longer queued means the lock was already handed over or the waiter abandoned, so
  // nothing happens. With keys 0, 1 and 2 queued, cancel(1) makes later unlocks serve 0, then 2.
  void cancel(std::uint64_t key) {
    LockWaiter cancelled;
    {
      std::lock_guard lock(mutex_);
      auto it = queue_.find(key);
      if (it == queue_.end()) return;
      cancelled = std::move(it->second);
      queue_.erase(it);
    }
    cancelled.complete(asio::error::operation_aborted, AsyncLockToken());
  }

  void unlock() noexcept {
    LockWaiter next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        locked_ = false;
        return;
      }
      // The lock stays taken and passes straight to the first waiter. If that waiter's
      // continuation is destroyed unrun, the token inside it unlocks again.
      next = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
    }
    next.complete({}, AsyncLockToken(shared_from_this()));
  }

  // Leaves locked_ alone: a current holder still releases through its own token.
  void abandon_waiters() {
    std::map<std::uint64_t, LockWaiter> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(queue_);
    }
    for (auto& [key, waiter] : waiting) waiter.complete(asio::error::operation_aborted, AsyncLockToken());
  }

  bool locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  bool locked_ = false;
  std::uint64_t next_key_ = 0;
  // Ordered by rising key, so begin() is the longest waiting.
  std::map<std::uint64_t, LockWaiter> queue_;
};

void AsyncLockToken::release() noexcept {
  // Emptying state_ first makes a second release do nothing.
  if (auto state = std::move(state_)) state->unlock();
}

AsyncLock::AsyncLock() : state_(std::make_shared<AsyncLockState>()) {}

AsyncLock::~AsyncLock() { state_->abandon_waiters(); }

asio::awaitable<AsyncLockToken> AsyncLock::lock() {
  auto initiation = [state = state_](auto handler) {
    // Must be read before the handler is moved away below.
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::uint64_t key = 0;
    bool queued = false;
    state->enqueue(LockWaiter(std::move(handler)), key, queued);
    if (queued && slot.is_connected()) {
      // The weak pointer keeps a leftover cancellation handler from prolonging the state's life.
      slot.assign([weak = std::weak_ptr<AsyncLockState>(state), key](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (auto s = weak.lock()) s->cancel(key);
      });
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, AsyncLockToken)>(
      initiation, asio::use_awaitable);
}

std::optional<AsyncLockToken> AsyncLock::try_lock() {
  if (!state_->try_take()) return std::nullopt;
  return AsyncLockToken(state_);
}

bool AsyncLock::locked() const { return state_->locked(); }
std::size_t AsyncLock::waiters() const { return state_->waiting(); }

}  // namespace olvex::runtime::detail
