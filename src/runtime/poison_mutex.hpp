#pragma once
// PoisonMutex<T>: a value guarded by a blocking lock that remembers when a holder failed while
// holding it. The lock is marked poisoned when its guard is destroyed by exception unwinding
// (std::uncaught_exceptions() grew since it was taken) or when the holder calls poison() on its
// failure path. From then on every lock() releases the lock at once and answers PoisonError,
// whose text is "poisoned lock: another task failed inside"; the value stays where it is, but
// nobody reads a half-changed value and nobody waits forever.
//
// Hold it briefly and never across a co_await.

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "utils/result.hpp"

namespace olvex::runtime {

struct PoisonError {
  friend bool operator==(const PoisonError&, const PoisonError&) = default;
};
std::string olvex_message(const PoisonError& error);

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
    }

    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }
    // The holder failed and the value may be half-changed.
    void poison() noexcept { owner_->poisoned_ = true; }

   private:
    friend class PoisonMutex;
    Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock) noexcept
        : owner_(owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  template <class... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  utils::Result<Guard, PoisonError> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return utils::fail(PoisonError{});  // the lock is released on the way out
    return Guard(this, std::move(lock));
  }

  bool is_poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  // Written only by a guard, with mutex_ held.
  bool poisoned_ = false;
  T value_;
};

}  // namespace olvex::runtime
