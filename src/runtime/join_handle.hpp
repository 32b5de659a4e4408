#pragma once
// JoinHandle<T>: the owner's side of a spawned task. Joining gives the task's value or a
// JoinError (cancelled, or panicked with the escaped exception's message). Dropping the handle
// detaches the task; it runs on. AbortHandle is a copyable way to abort a task whose JoinHandle
// lives elsewhere.

#include <cstdint>
#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/join_error.hpp"
#include "runtime/task_state.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {

namespace detail {
template <class T>
boost::asio::awaitable<utils::Result<T, JoinError>> join_task(std::shared_ptr<TaskState<T>> state) {
  co_await state->wait_finished();
  co_return state->take();
}
}  // namespace detail

class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<detail::TaskStateBase> state) : state_(std::move(state)) {}

  std::uint64_t id() const noexcept { return state_ ? state_->id() : 0; }
  // The task stops at its next suspension point and joins as cancelled, unless it has already
  // produced its value.
  void abort() const {
    if (state_) state_->request_abort();
  }
  bool is_finished() const { return !state_ || state_->finished(); }

 private:
  std::shared_ptr<detail::TaskStateBase> state_;
};

template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;

  bool valid() const noexcept { return state_ != nullptr; }
  std::uint64_t id() const noexcept { return state_->id(); }
  void abort() const { state_->request_abort(); }
  bool is_finished() const { return state_->finished(); }
  AbortHandle abort_handle() const { return AbortHandle(state_); }

  // Suspends until the task has finished. Cancelling the joiner leaves the task running.
  boost::asio::awaitable<utils::Result<T, JoinError>> join() && {
    return detail::join_task(std::move(state_));
  }
  // Blocks the calling thread until the task has finished. Never call it on a worker of the
  // runtime the task runs on: the task might need that very thread.
  utils::Result<T, JoinError> wait() && {
    auto state = std::move(state_);
    state->wait_blocking();
    return state->take();
  }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

}  // namespace olvex::runtime
