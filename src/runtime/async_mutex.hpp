#pragma once
// AsyncMutex<T>: a value guarded by a lock that tasks await without holding up a worker. Waiters
// get the lock strictly in order of arrival: an unlock hands it straight to the first waiter, so
// nobody can barge in. The lock is never poisoned. The guard is plain RAII, so a task that is
// cancelled while it holds the lock releases it as its frame unwinds; a waiter cancelled while
// queued leaves the queue without ever taking the lock.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace olvex::runtime {

namespace detail {

class AsyncLockState;

// Ownership of an AsyncLock; releasing it hands the lock to the next waiter.
class AsyncLockToken {
 public:
  AsyncLockToken() = default;
  explicit AsyncLockToken(std::shared_ptr<AsyncLockState> state) noexcept : state_(std::move(state)) {}
  AsyncLockToken(AsyncLockToken&&) noexcept = default;
  AsyncLockToken& operator=(AsyncLockToken&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~AsyncLockToken() { release(); }
  bool owns_lock() const noexcept { return state_ != nullptr; }
  void release() noexcept;

 private:
  std::shared_ptr<AsyncLockState> state_;
};

// The FIFO lock itself, without a value.
class AsyncLock {
 public:
  AsyncLock();
  // Waiters still queued when the lock goes away are woken as cancelled.
  ~AsyncLock();
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  boost::asio::awaitable<AsyncLockToken> lock();
  // The lock at once when it is free and nobody waits, without the trip through the task's
  // executor that lock() takes even then; none otherwise.
  std::optional<AsyncLockToken> try_lock();
  bool locked() const;
  std::size_t waiters() const;

 private:
  std::shared_ptr<AsyncLockState> state_;
};

}  // namespace detail

template <class T>
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    T& operator*() const noexcept { return *value_; }
    T* operator->() const noexcept { return value_; }

   private:
    friend class AsyncMutex;
    Guard(detail::AsyncLockToken token, T* value) noexcept : token_(std::move(token)), value_(value) {}
    detail::AsyncLockToken token_;
    T* value_;
  };

  template <class... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  boost::asio::awaitable<Guard> lock() {
    detail::AsyncLockToken token = co_await lock_.lock();
    co_return Guard(std::move(token), &value_);
  }
  bool locked() const { return lock_.locked(); }
  std::size_t waiters() const { return lock_.waiters(); }

 private:
  detail::AsyncLock lock_;
  T value_;
};

}  // namespace olvex::runtime
