/*
 * Follows a spawned task from its entry in the registry to its end, when the outcome wakes whoever
 * waits for it and the task leaves the list. Aborts travel as a cancellation signal posted to the
 * task's strand. Shutdown locks the registry first and then each task, so a task must not call
 * into the registry while holding its own mutex_.
 */
#include "runtime/task_state.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <string>

namespace olvex::runtime::detail {

namespace asio = boost::asio;

// Relaxed order is enough, as the ids only have to differ and order no other memory.
std::uint64_t next_task_id() noexcept {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

bool TaskStateBase::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

// The strand is set before the task is listed, because from then on a shutdown on another thread
// may post an abort to it. registry_ stays empty on refusal, so finishing will not unlink a task
// that was never listed.
bool TaskStateBase::attach(asio::any_io_executor strand, std::shared_ptr<TaskRegistry> registry) {
  strand_ = std::move(strand);
  if (!registry->add(*this)) return false;
  registry_ = std::move(registry);
  return true;
}

void TaskStateBase::request_abort() {
  // Set before the signal is posted, so the exception the abort causes is read as a cancellation
  // by error_from().
  abort_requested_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (finished_ || !strand_) return;
  // The signal belongs to the task's strand: emitting it anywhere else would race with the
  // task installing the handler of the operation it is about to wait on.
  asio::post(strand_, [self = shared_from_this()] {
    // Checked again because the task may finish between the post and this call.
    if (!self->finished()) self->signal_.emit(asio::cancellation_type::terminal);
  });
}

void TaskStateBase::release_runtime() noexcept {
  asio::any_io_executor strand;
  {
    std::lock_guard lock(mutex_);
    strand = std::move(strand_);
  }
  // Runs on the task's strand (or while the io_context tears its handlers down), so nothing
  // emits the signal meanwhile.
  signal_.slot().clear();
}

void TaskStateBase::wait_blocking() const {
  std::unique_lock lock(mutex_);
  finished_cv_.wait(lock, [&] { return finished_; });
}

asio::awaitable<void> TaskStateBase::wait_finished() {
  auto self = shared_from_this();
  auto initiation = [self](auto handler) {
    // Held until joiner_ is stored, so the task cannot finish unnoticed between the check and the
    // parking.
    std::unique_lock lock(self->mutex_);
    if (self->finished_) {
      lock.unlock();
      Completion<boost::system::error_code>(std::move(handler)).complete({});
      return;
    }
    const std::uint64_t key = ++self->joiner_key_;
    on_cancel(handler, [weak = std::weak_ptr<TaskStateBase>(self), key] {
      if (auto task = weak.lock()) task->cancel_joiner(key);
    });
    self->joiner_ = Completion<boost::system::error_code>(std::move(handler));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      initiation, asio::use_awaitable);
}

void TaskStateBase::cancel_joiner(std::uint64_t key) {
  std::unique_lock lock(mutex_);
  // Ignores a hook from an earlier join, and one whose joiner has already been taken by
  // mark_finished().
  if (key != joiner_key_ || !joiner_) return;
  auto joiner = std::move(joiner_);
  lock.unlock();
  joiner.complete(asio::error::operation_aborted);
}

JoinError TaskStateBase::error_from(std::exception_ptr exception) const {
  if (abort_requested_.load(std::memory_order_acquire) || !exception) return cancelled_error();
  JoinError error{JoinError::Kind::panicked, id_, std::nullopt};
  try {
    std::rethrow_exception(std::move(exception));
  } catch (const std::exception& e) {
    error.panic_message = std::string(e.what());
  } catch (...) {
    // An exception of no standard type carries no text.
  }
  return error;
}

// Returns with the lock released. Leaving the registry comes last, so when a shutdown sees the
// count reach 0, the joiner has already been completed.
void TaskStateBase::mark_finished(std::unique_lock<std::mutex>& lock) {
  finished_ = true;
  auto joiner = std::move(joiner_);
  auto registry = std::move(registry_);
  lock.unlock();
  finished_cv_.notify_all();
  joiner.complete({});
  if (registry) registry->remove(*this);
}

bool TaskRegistry::add(TaskStateBase& task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  task.prev_ = nullptr;
  task.next_ = head_;
  if (head_ != nullptr) head_->prev_ = &task;
  head_ = &task;
  ++count_;
  return true;
}

// The task must be in the list, since count_ drops without a check; mark_finished() ensures this
// by moving registry_ out once.
void TaskRegistry::remove(TaskStateBase& task) noexcept {
  std::lock_guard lock(mutex_);
  if (task.prev_ != nullptr) task.prev_->next_ = task.next_;
  else head_ = task.next_;
  if (task.next_ != nullptr) task.next_->prev_ = task.prev_;
  task.prev_ = task.next_ = nullptr;
  if (--count_ == 0) empty_cv_.notify_all();
}

void TaskRegistry::close_and_abort_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Every task in the list is still running, so its frame keeps its state alive.
  for (TaskStateBase* task = head_; task != nullptr; task = task->next_) task->request_abort();
}

std::size_t TaskRegistry::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace olvex::runtime::detail
