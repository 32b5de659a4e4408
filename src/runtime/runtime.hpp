#pragma once
// Runtime: the launcher's asynchronous runtime. One multi-threaded io_context served by up to one
// worker thread per logical processor that the process may run on (never the thread that built
// it), started as work needs them (runtime/idle_workers.hpp): a short command starts one or two,
// a busy runtime all of them.
// Beside them a blocking pool for file and archive work, and the list of live tasks. Every task
// runs on a strand of its own, so a task's code never runs on two threads at once and aborting
// it is race-free.
//
// Runtime::global() is the process-wide instance, built on first use and never torn down (work
// still running at exit simply ends with the process). Tests build private runtimes with
// Runtime::create() and let them go out of scope: shutdown aborts every live task, waits a grace
// period for them to unwind, stops and joins the workers and then the blocking pool.
//
// Cancellation follows Asio: an aborted task's pending operation completes with
// operation_aborted, which reaches the coroutine as a boost::system::system_error and unwinds its
// frame (RAII in the frame runs). Code never needs to catch it; the task joins as cancelled.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/idle_workers.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/task_state.hpp"
#include "runtime/tracked_executor.hpp"
#include "runtime/work_tracker.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {

class BlockingPool;

struct RuntimeError {
  std::string detail;
};
std::string olvex_message(const RuntimeError& error);

template <class T>
inline constexpr bool is_awaitable_v = false;
template <class T>
inline constexpr bool is_awaitable_v<boost::asio::awaitable<T, boost::asio::any_io_executor>> = true;

namespace detail {

template <class T>
struct AwaitableValue {};
template <class T>
struct AwaitableValue<boost::asio::awaitable<T, boost::asio::any_io_executor>> {
  using type = T;
};

// What a task made from F produces: the value of the awaitable F returns, or F's own result.
template <class F, class R = std::invoke_result_t<F&>>
using task_value_t = typename std::conditional_t<is_awaitable_v<R>, AwaitableValue<R>,
                                                 std::type_identity<R>>::type;

template <class T>
struct AwaitableBody {
  boost::asio::awaitable<T> body;
  boost::asio::awaitable<T> operator()() { return std::move(body); }
};

template <class T>
struct CancelledUnlessFinished {
  std::shared_ptr<TaskState<T>> state;
  // A frame destroyed before it finished (the runtime went away under it) joins as cancelled.
  ~CancelledUnlessFinished() { state->finish_cancelled(); }
};

// The completion of a task's coroutine. It keeps the task's state, and with it the
// cancellation signal the coroutine machinery is wired to, alive until the very end of the
// coroutine: the machinery still touches the signal after the task's own code has finished.
class TaskDone {
 public:
  explicit TaskDone(std::shared_ptr<TaskStateBase> state) noexcept : state_(std::move(state)) {}
  TaskDone(TaskDone&&) noexcept = default;
  TaskDone& operator=(TaskDone&&) = delete;
  ~TaskDone() {
    if (state_) state_->release_runtime();
  }
  void operator()(std::exception_ptr) noexcept {
    if (auto state = std::move(state_)) state->release_runtime();
  }

 private:
  std::shared_ptr<TaskStateBase> state_;
};

template <class T, class F>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, F f) {
  CancelledUnlessFinished<T> on_exit{state};
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (is_awaitable_v<R>) {
      if constexpr (std::is_void_v<T>) {
        co_await f();
        state->finish(utils::Result<void, JoinError>{});
      } else {
        state->finish(co_await f());
      }
    } else {
      if constexpr (std::is_void_v<T>) {
        f();
        state->finish(utils::Result<void, JoinError>{});
      } else {
        state->finish(f());
      }
    }
  } catch (...) {
    state->finish_exception(std::current_exception());
  }
}

}  // namespace detail

class Runtime {
 public:
  struct Options {
    // 0: one per logical processor that the building thread may run on.
    std::size_t workers = 0;
    std::size_t max_blocking_threads = 512;
    // How long an idle blocking thread waits for work before it ends.
    std::chrono::nanoseconds blocking_keep_alive = std::chrono::seconds(10);
    // How long shutdown waits for aborted tasks to unwind before it stops the workers anyway.
    std::chrono::nanoseconds shutdown_grace = std::chrono::seconds(5);
  };

  using IoExecutor = boost::asio::io_context::executor_type;
  using Executor = detail::TrackedExecutor<IoExecutor>;
  using TaskExecutor = boost::asio::strand<Executor>;

  static utils::Result<std::unique_ptr<Runtime>, RuntimeError> create(Options options);
  static utils::Result<std::unique_ptr<Runtime>, RuntimeError> create() { return create(Options{}); }
  // The process-wide runtime. If it cannot be built the process stops with
  // "Failed building the Runtime".
  static Runtime& global();
  // The runtime whose worker is running the calling thread, or nullptr.
  static Runtime* current() noexcept;

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // For I/O objects and timers; work submitted through it counts toward "busy". Valid until
  // shutdown.
  Executor executor() const noexcept;
  // How many workers this runtime may run: the configured count, whether or not they have all
  // been started yet.
  std::size_t worker_count() const noexcept { return options_.workers; }
  // How many workers have been started so far; never more than worker_count().
  std::size_t started_workers() const noexcept { return idle_ ? idle_->started() : 0; }
  bool on_worker_thread() const noexcept { return current() == this; }
  BlockingPool& blocking_pool() noexcept { return *blocking_; }
  const std::shared_ptr<detail::WorkTracker>& work_tracker() const noexcept { return tracker_; }
  std::size_t live_tasks() const { return registry_->size(); }
  // Blocks until no handler is queued or running and no blocking job is in hand.
  void wait_until_idle() const { tracker_->wait_idle(); }

  // Runs a coroutine as a task.
  template <class T>
  JoinHandle<T> spawn(boost::asio::awaitable<T> body) {
    return spawn_with<T>(detail::AwaitableBody<T>{std::move(body)});
  }
  // Runs f as a task: a callable returning an awaitable (kept alive, with its captures, for as
  // long as the coroutine runs) or a plain function, which runs on a worker.
  template <class F>
    requires std::invocable<std::decay_t<F>&>
  JoinHandle<detail::task_value_t<std::decay_t<F>>> spawn(F&& f) {
    using T = detail::task_value_t<std::decay_t<F>>;
    return spawn_with<T>(std::decay_t<F>(std::forward<F>(f)));
  }
  // Spawns the body and blocks the calling thread (never one of this runtime's workers) until
  // it has finished.
  template <class T>
  utils::Result<T, JoinError> block_on(boost::asio::awaitable<T> body) {
    return spawn(std::move(body)).wait();
  }

  void shutdown();

 private:
  explicit Runtime(Options options);
  utils::Result<void, RuntimeError> start();
  void worker_main(std::size_t index);
  bool accepting() const noexcept { return accepting_.load(std::memory_order_acquire); }

  template <class T, class F>
  JoinHandle<T> spawn_with(F f) {
    auto state = std::make_shared<detail::TaskState<T>>(detail::next_task_id());
    if (!accepting()) {
      state->finish_cancelled();
      return JoinHandle<T>(std::move(state));
    }
    TaskExecutor strand = boost::asio::make_strand(executor());
    if (!state->attach(strand, registry_)) {
      state->finish_cancelled();
      return JoinHandle<T>(std::move(state));
    }
    boost::asio::co_spawn(
        strand, detail::run_task<T>(state, std::move(f)),
        boost::asio::bind_cancellation_slot(state->cancellation_slot(), detail::TaskDone{state}));
    return JoinHandle<T>(std::move(state));
  }

  Options options_;
  std::shared_ptr<detail::WorkTracker> tracker_;
  std::shared_ptr<detail::TaskRegistry> registry_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::optional<boost::asio::executor_work_guard<IoExecutor>> keep_running_;
  std::unique_ptr<detail::IdleWorkers> idle_;
  // Grown by idle_ under its lock, from the thread that builds the runtime and then from the
  // workers; read by shutdown once idle_ has stopped starting them.
  std::vector<std::thread> workers_;
  std::unique_ptr<BlockingPool> blocking_;
  std::atomic<bool> accepting_{true};
  std::mutex shutdown_mutex_;
  bool shut_down_ = false;
};

}  // namespace olvex::runtime
