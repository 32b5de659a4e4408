#pragma once
// The shared state of one spawned task: its id, its outcome once it has one, the one party
// waiting to join it, and the cancellation signal through which it is aborted. The task's own
// frame, its JoinHandle and any AbortHandle share it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"
#include "runtime/join_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime::detail {

class TaskRegistry;

// Task ids are process-wide, start at 1 and never repeat within a run.
std::uint64_t next_task_id() noexcept;

class TaskStateBase : public std::enable_shared_from_this<TaskStateBase> {
 public:
  explicit TaskStateBase(std::uint64_t id) noexcept : id_(id) {}
  virtual ~TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;

  std::uint64_t id() const noexcept { return id_; }
  bool finished() const;

  // Binds the task to the strand it runs on and enters it in the runtime's list of live tasks.
  // False when the runtime no longer takes tasks.
  bool attach(boost::asio::any_io_executor strand, std::shared_ptr<TaskRegistry> registry);
  boost::asio::cancellation_slot cancellation_slot() noexcept { return signal_.slot(); }

  // Asks the task to stop at its next suspension point. Safe from any thread, any number of
  // times; a task that has already finished keeps its outcome.
  void request_abort();
  // Called once the coroutine machinery is done with the task: drops everything that refers
  // to the runtime's io_context, so a handle may outlive the runtime.
  void release_runtime() noexcept;

  // Blocks the calling thread until the task has finished.
  void wait_blocking() const;
  // Suspends the calling coroutine until the task has finished.
  boost::asio::awaitable<void> wait_finished();

  JoinError cancelled_error() const { return {JoinError::Kind::cancelled, id_, std::nullopt}; }
  // The outcome of an exception that escaped the task: cancelled if the task was being aborted,
  // otherwise a panic carrying the exception's message.
  JoinError error_from(std::exception_ptr exception) const;

 protected:
  // Called with mutex_ held, right after the outcome has been stored.
  void mark_finished(std::unique_lock<std::mutex>& lock);
  bool finished_locked() const noexcept { return finished_; }

  mutable std::mutex mutex_;

 private:
  friend class TaskRegistry;

  void cancel_joiner(std::uint64_t key);

  const std::uint64_t id_;
  bool finished_ = false;
  std::atomic<bool> abort_requested_{false};
  mutable std::condition_variable finished_cv_;
  Completion<boost::system::error_code> joiner_;
  std::uint64_t joiner_key_ = 0;
  boost::asio::cancellation_signal signal_;
  boost::asio::any_io_executor strand_;
  std::shared_ptr<TaskRegistry> registry_;
  // Links in the registry's list of live tasks, guarded by the registry's lock.
  TaskStateBase* prev_ = nullptr;
  TaskStateBase* next_ = nullptr;
};

template <class T>
class TaskState final : public TaskStateBase {
 public:
  using TaskStateBase::TaskStateBase;

  // The first outcome stored wins; later ones are dropped.
  void finish(utils::Result<T, JoinError> outcome) {
    std::unique_lock lock(mutex_);
    if (finished_locked()) return;
    outcome_.emplace(std::move(outcome));
    mark_finished(lock);
  }
  void finish_exception(std::exception_ptr exception) {
    finish(utils::fail(error_from(std::move(exception))));
  }
  void finish_cancelled() { finish(utils::fail(cancelled_error())); }

  // The outcome, moved out; only once, after the task has finished.
  utils::Result<T, JoinError> take() {
    std::lock_guard lock(mutex_);
    utils::Result<T, JoinError> outcome = std::move(*outcome_);
    outcome_.reset();
    return outcome;
  }

 private:
  std::optional<utils::Result<T, JoinError>> outcome_;
};

// The live tasks of one runtime, so that shutting it down can abort them all and wait for them.
class TaskRegistry {
 public:
  bool add(TaskStateBase& task);
  void remove(TaskStateBase& task) noexcept;
  // Refuses new tasks from now on and asks every live one to abort.
  void close_and_abort_all();
  // Waits until no task is live, at most for the given time; true when none is left.
  template <class Duration>
  bool wait_empty_for(Duration timeout) {
    std::unique_lock lock(mutex_);
    return empty_cv_.wait_for(lock, timeout, [&] { return count_ == 0; });
  }
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable empty_cv_;
  TaskStateBase* head_ = nullptr;
  std::size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace olvex::runtime::detail
