#pragma once
// Semaphore: an asynchronous counting semaphore that serves waiters strictly in order of
// arrival. A waiter that asks for several permits (acquire_many) holds back everyone behind it
// until it has them all, so a large request is never starved by small ones. Permits come back
// when their SemaphorePermit is destroyed, including when the task holding it is cancelled and
// its frame unwinds. A waiter cancelled while queued leaves the queue and takes nothing.
//
// A semaphore has at least one permit: create() refuses 0 (nothing could ever run) and counts
// above max_permits. close() wakes every waiter with SemaphoreError::closed and fails every
// later acquire; permits still out may be returned as usual.

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "utils/result.hpp"

namespace olvex::runtime {

enum class SemaphoreError { zero_permits, too_many_permits, closed };
std::string olvex_message(SemaphoreError error);

namespace detail {
class SemaphoreState;
}

class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  SemaphorePermit(SemaphorePermit&& other) noexcept
      : state_(std::move(other.state_)), count_(std::exchange(other.count_, 0)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      count_ = std::exchange(other.count_, 0);
    }
    return *this;
  }
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  std::size_t count() const noexcept { return count_; }
  // Gives the permits back now rather than at destruction.
  void release() noexcept;
  // The same for a holder whose handler ends right after: a waiter the permits go to resumes
  // on this thread once that handler has returned, instead of waking another thread (from a
  // thread outside the runtime the waiter is woken as by release()).
  void release_as_continuation() noexcept;

 private:
  friend class detail::SemaphoreState;
  SemaphorePermit(std::shared_ptr<detail::SemaphoreState> state, std::size_t count) noexcept
      : state_(std::move(state)), count_(count) {}
  void give_back(bool as_continuation) noexcept;

  std::shared_ptr<detail::SemaphoreState> state_;
  std::size_t count_ = 0;
};

class Semaphore {
  struct Passkey {};

 public:
  static constexpr std::size_t max_permits = std::numeric_limits<std::size_t>::max() >> 3;

  static utils::Result<std::shared_ptr<Semaphore>, SemaphoreError> create(std::size_t permits);
  Semaphore(Passkey, std::size_t permits);
  // Closes the semaphore: waiters still queued wake with SemaphoreError::closed.
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  boost::asio::awaitable<utils::Result<SemaphorePermit, SemaphoreError>> acquire();
  // count == 0 gives an empty permit at once; count above max_permits fails with
  // too_many_permits.
  boost::asio::awaitable<utils::Result<SemaphorePermit, SemaphoreError>> acquire_many(std::size_t count);

  std::size_t available_permits() const;
  std::size_t waiters() const;
  void close();
  bool is_closed() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace olvex::runtime
