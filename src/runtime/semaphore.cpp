/*
 * Hands out permits from one mutex-guarded state that a Semaphore shares with the permits it has
 * given out. An acquire first tries to take its permits on the spot, and only when that fails does
 * it hand a completion to the state, which grants it or queues it. Release, cancel and close
 * change the state under the lock, gather the waiters to resume in a list, and complete them after
 * unlocking. That order matters because a completed grant can drop its permit, which locks the
 * same mutex again.
 */
#include "runtime/semaphore.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"

namespace olvex::runtime {

namespace asio = boost::asio;
using boost::system::error_code;

namespace detail {

using PermitResult = utils::Result<SemaphorePermit, SemaphoreError>;
using PermitWaiter = Completion<error_code, PermitResult>;

class SemaphoreState : public std::enable_shared_from_this<SemaphoreState> {
 public:
  explicit SemaphoreState(std::size_t permits) : available_(permits) {}

  // Repeats the check made by try_take(), since another thread may have released permits or closed
  // the semaphore in between. key_out is written only when queued comes back true.
  void enqueue(std::size_t count, PermitWaiter waiter, std::uint64_t& key_out, bool& queued) {
    std::vector<Grant> grants;
    {
      std::lock_guard lock(mutex_);
      queued = false;
      if (closed_) {
        grants.push_back({std::move(waiter), utils::fail(SemaphoreError::closed)});
      } else if (queue_.empty() && available_ >= count) {
        available_ -= count;
        grants.push_back({std::move(waiter), SemaphorePermit(shared_from_this(), count)});
      } else {
        // Keys only rise, so the first entry of the ordered map is the longest waiting one.
        key_out = next_key_++;
        queue_.emplace(key_out, Waiter{count, std::move(waiter)});
        queued = true;
      }
    }
    deliver(grants);
  }

  // Takes the permits at once when nobody waits ahead and enough are free; otherwise nothing.
  std::optional<SemaphorePermit> try_take(std::size_t count) {
    {
      std::lock_guard lock(mutex_);
      // Free permits are refused while anyone is queued: with 2 free and a head waiting for 3, a
      // request for 1 must queue too.
      if (closed_ || !queue_.empty() || available_ < count) return std::nullopt;
      available_ -= count;
    }
    return SemaphorePermit(shared_from_this(), count);
  }

  // Removes a queued waiter and serves those it blocked. With 4 free and a queue of 5, 1, 2,
  // cancelling the 5 grants the other two and leaves 1 free.
  void cancel(std::uint64_t key) {
    PermitWaiter cancelled;
    std::vector<Grant> grants;
    {
      std::lock_guard lock(mutex_);
      auto it = queue_.find(key);
      // A grant or close() that took the waiter out first wins, and its outcome stands.
      if (it == queue_.end()) return;
      cancelled = std::move(it->second.waiter);
      queue_.erase(it);
      // The cancelled waiter may have been the head that held everyone else back.
      grant_locked(grants);
    }
    // The error code is what counts here: use_awaitable throws it as a system_error, so the Result
    // passed beside it is only a filler.
    cancelled.complete(asio::error::operation_aborted, utils::fail(SemaphoreError::closed));
    deliver(grants);
  }

  // Each count returned was subtracted by an earlier grant, so available_ never climbs above its
  // starting value. After close() the permits are still added, but the queue is empty and nobody
  // receives them.
  void release(std::size_t count, bool as_continuation = false) noexcept {
    std::vector<Grant> grants;
    {
      std::lock_guard lock(mutex_);
      available_ += count;
      grant_locked(grants);
    }
    deliver(grants, as_continuation);
  }

  void close() {
    std::vector<Grant> grants;
    {
      std::lock_guard lock(mutex_);
      // Nothing can be left to wake on a second call, as enqueue() stops queueing once closed_ is
      // set.
      if (closed_) return;
      closed_ = true;
      for (auto& [key, waiter] : queue_)
        grants.push_back({std::move(waiter.waiter), utils::fail(SemaphoreError::closed)});
      queue_.clear();
    }
    deliver(grants);
  }

  std::size_t available() const {
    std::lock_guard lock(mutex_);
    return available_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  struct Waiter {
    std::size_t count;
    PermitWaiter waiter;
  };
  struct Grant {
    PermitWaiter waiter;
    PermitResult result;
  };

  // The caller holds mutex_. Stops at the first waiter that does not fit, even if a later one
  // would: with 3 free and a queue of 2, 2, 1, the first is granted, 1 stays free, and the other
  // two go on waiting.
  void grant_locked(std::vector<Grant>& grants) {
    while (!queue_.empty() && queue_.begin()->second.count <= available_) {
      auto it = queue_.begin();
      available_ -= it->second.count;
      // The waiter and its count live in the map entry, so the grant is built before the entry is
      // erased.
      grants.push_back({std::move(it->second.waiter), SemaphorePermit(shared_from_this(), it->second.count)});
      queue_.erase(it);
    }
  }

  // Outside the lock: a permit whose waiter is already gone comes straight back through
  // release().
  // `as_continuation`: the waiters resume after the running handler, on its thread.
  static void deliver(std::vector<Grant>& grants, bool as_continuation = false) {
    for (auto& grant : grants) {
      if (as_continuation) {
        grant.waiter.complete_after({}, std::move(grant.result));
      } else {
        // The error code stays empty even for a closed semaphore, so the caller gets that failure
        // in the Result and not as an exception.
        grant.waiter.complete({}, std::move(grant.result));
      }
    }
  }

  mutable std::mutex mutex_;
  std::size_t available_;
  bool closed_ = false;
  // Key 0 belongs to a real waiter, which is why enqueue() reports queueing through a separate
  // flag.
  std::uint64_t next_key_ = 0;
  std::map<std::uint64_t, Waiter> queue_;
};

}  // namespace detail

std::string olvex_message(SemaphoreError error) {
  switch (error) {
    case SemaphoreError::zero_permits: return "a semaphore needs at least one permit";
    case SemaphoreError::too_many_permits: return "too many permits for a semaphore";
    case SemaphoreError::closed: return "semaphore closed";
  }
  return "semaphore error";
}

// Dropping state_ and count_ makes a second call do nothing, so an explicit release followed by
// the destructor returns the permits once. Empty and moved-from permits pass through the same way.
// state_ is reset only after the call, which keeps the state alive while it runs.
void SemaphorePermit::give_back(bool as_continuation) noexcept {
  if (state_ && count_ > 0) state_->release(count_, as_continuation);
  state_.reset();
  count_ = 0;
}

void SemaphorePermit::release() noexcept { give_back(false); }

void SemaphorePermit::release_as_continuation() noexcept { give_back(true); }

utils::Result<std::shared_ptr<Semaphore>, SemaphoreError> Semaphore::create(std::size_t permits) {
  if (permits == 0) return utils::fail(SemaphoreError::zero_permits);
  if (permits > max_permits) return utils::fail(SemaphoreError::too_many_permits);
  return std::make_shared<Semaphore>(Passkey{}, permits);
}

Semaphore::Semaphore(Passkey, std::size_t permits)
    : state_(std::make_shared<detail::SemaphoreState>(permits)) {}

// Permits still out hold their own reference to the state, so they can be released after the
// Semaphore is gone.
Semaphore::~Semaphore() { state_->close(); }

asio::awaitable<utils::Result<SemaphorePermit, SemaphoreError>> Semaphore::acquire() {
  return acquire_many(1);
}

asio::awaitable<utils::Result<SemaphorePermit, SemaphoreError>> Semaphore::acquire_many(std::size_t count) {
  if (count > max_permits) co_return utils::fail(SemaphoreError::too_many_permits);
  if (count == 0) {
    if (is_closed()) co_return utils::fail(SemaphoreError::closed);
    co_return SemaphorePermit();
  }
  // A free permit is handed over without suspending: completing the wait would post the
  // caller's resumption, one more hand-off between threads for nothing waited on.
  if (auto free = state_->try_take(count)) co_return std::move(*free);
  auto initiation = [state = state_, count](auto handler) {
    // Read before the handler is moved away into the waiter.
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::uint64_t key = 0;
    bool queued = false;
    state->enqueue(count, detail::PermitWaiter(std::move(handler)), key, queued);
    // Hooked only once queued; the hook runs on this task's strand, so it cannot fire between
    // the queueing and this line.
    if (queued && slot.is_connected()) {
      // The weak pointer keeps a leftover hook from prolonging the state's life, and a key that
      // has left the queue makes cancel() do nothing.
      slot.assign([weak = std::weak_ptr<detail::SemaphoreState>(state), key](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (auto s = weak.lock()) s->cancel(key);
      });
    }
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(error_code, detail::PermitResult)>(
      initiation, asio::use_awaitable);
}

std::size_t Semaphore::available_permits() const { return state_->available(); }
std::size_t Semaphore::waiters() const { return state_->waiting(); }
void Semaphore::close() { state_->close(); }
bool Semaphore::is_closed() const { return state_->closed(); }

}  // namespace olvex::runtime
