#pragma once
// BlockingPool: the elastic pool that runs blocking file and archive work off the runtime's
// workers. Threads are started on demand up to a cap (512 by default), an idle thread ends
// after its keep-alive, and jobs beyond the cap wait in a first-in first-out queue.
//
// `co_await spawn_blocking(fn)` runs fn on the pool of the runtime the calling task runs on and
// resumes the task with fn's result; the worker is free meanwhile. A job that cannot give its
// result (it threw, or the pool shut down before it ran) gives BlockingError, whose text is
// "background task failed". Cancelling the waiting task stops the wait, not the job: a job
// cannot be interrupted, and its result is dropped.
//
// `co_await run_blocking(fn)` is the same for a job that answers a Result<T, E> itself: it
// answers that one Result, a lost job given as E (its text "background task failed"), so the
// caller handles one failure, not two; `run_blocking(fn, lost)` gives `lost` for a lost job.
// `co_await run_blocking_or(fn, lost)` answers a job's plain value, or `lost` in its place
// (named before awaiting too).
//
// Name the function object before awaiting: g++ 12 destroys a lambda (or any aggregate)
// temporary twice when it is created inside an expression that contains co_await, so
//   auto job = [path] { return read(path); };
//   auto bytes = co_await spawn_blocking(std::move(job));
// and never `co_await spawn_blocking([path] { ... })`.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/completion.hpp"
#include "runtime/work_tracker.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {

struct BlockingError {
  // What went wrong, for logs; the error's text is always "background task failed".
  std::string detail;
};
std::string olvex_message(const BlockingError& error);

namespace detail {

// A move-only job. One that is destroyed without having run is told so by its destructor.
class BlockingJob {
 public:
  BlockingJob() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, BlockingJob>)
  explicit BlockingJob(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  void operator()() {
    if (impl_) impl_->run();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& fn) : f(std::move(fn)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace detail

class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 512;
    std::chrono::nanoseconds keep_alive = std::chrono::seconds(10);
  };

  // A tracker, when given, counts each job from submission until it has delivered its result.
  BlockingPool(Options options, std::shared_ptr<detail::WorkTracker> tracker);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // False when the pool is shut down or no thread could be started at all; the job is then
  // destroyed without running.
  bool submit(detail::BlockingJob job);
  // Refuses new jobs, drops the queued ones and waits for the running ones to end.
  void shutdown();

  std::size_t threads() const;
  std::size_t peak_threads() const;
  std::size_t queued() const;
  std::size_t max_threads() const noexcept;
  // Whether the calling thread is a thread of some blocking pool.
  static bool on_pool_thread() noexcept;

 private:
  struct Shared;
  static void thread_main(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// The pool of the runtime whose worker runs the calling thread; the global runtime's otherwise.
BlockingPool& current_blocking_pool();

namespace detail {

template <class R>
utils::Result<R, BlockingError> invoke_catching(auto& fn) {
  try {
    if constexpr (std::is_void_v<R>) {
      fn();
      return utils::Result<void, BlockingError>{};
    } else {
      return fn();
    }
  } catch (const std::exception& e) {
    return utils::fail(BlockingError{std::string("the job threw: ") + e.what()});
  } catch (...) {
    return utils::fail(BlockingError{"the job threw an exception of unknown type"});
  }
}

// Meeting point of a job and the task waiting for it: whichever of delivery and cancellation
// comes first takes the waiter.
template <class R>
class BlockingCall {
 public:
  using Outcome = utils::Result<R, BlockingError>;
  using Waiter = Completion<boost::system::error_code, Outcome>;

  void set_waiter(Waiter waiter) {
    std::lock_guard lock(mutex_);
    waiter_ = std::move(waiter);
  }
  void deliver(Outcome outcome) { take().complete({}, std::move(outcome)); }
  void abandon() {
    take().complete(boost::asio::error::operation_aborted,
                     utils::fail(BlockingError{"the wait was cancelled"}));
  }

 private:
  Waiter take() {
    std::lock_guard lock(mutex_);
    return std::move(waiter_);
  }
  std::mutex mutex_;
  Waiter waiter_;
};

template <class R, class F>
class BlockingCallJob {
 public:
  BlockingCallJob(std::shared_ptr<BlockingCall<R>> call, F fn)
      : call_(std::move(call)), fn_(std::move(fn)) {}
  BlockingCallJob(BlockingCallJob&&) noexcept = default;
  ~BlockingCallJob() {
    if (call_) call_->deliver(utils::fail(BlockingError{"the blocking pool shut down before the job ran"}));
  }
  void operator()() {
    auto call = std::move(call_);
    call->deliver(invoke_catching<R>(fn_));
  }

 private:
  std::shared_ptr<BlockingCall<R>> call_;
  F fn_;
};

}  // namespace detail

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<utils::Result<R, BlockingError>> spawn_blocking(BlockingPool& pool, F fn) {
  namespace asio = boost::asio;
  using Outcome = utils::Result<R, BlockingError>;
  auto call = std::make_shared<detail::BlockingCall<R>>();
  auto initiation = [&pool, &call, &fn](auto handler) {
    detail::on_cancel(handler, [weak = std::weak_ptr<detail::BlockingCall<R>>(call)] {
      if (auto c = weak.lock()) c->abandon();
    });
    call->set_waiter(typename detail::BlockingCall<R>::Waiter(std::move(handler)));
    // A refused job is destroyed right here, which delivers its failure.
    pool.submit(detail::BlockingJob(detail::BlockingCallJob<R, F>(call, std::move(fn))));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(boost::system::error_code, Outcome)>(
      initiation, asio::use_awaitable);
}

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<utils::Result<R, BlockingError>> spawn_blocking(F fn) {
  // The pool is looked up when the coroutine starts, on the worker that runs it.
  co_return co_await spawn_blocking(current_blocking_pool(), std::move(fn));
}

namespace detail {

template <class R>
struct BlockingResultOf : std::false_type {};
template <class T, class E>
struct BlockingResultOf<utils::Result<T, E>> : std::true_type {
  using error_type = E;
};

}  // namespace detail

// A lost job as the error of the job's own Result: an I/O error of kind Other, a text, or what
// the error type builds from the pool's error (OlvexError takes its text).
template <class E>
E lost_job_error(const BlockingError& error) {
  if constexpr (std::is_same_v<E, utils::IoError>) {
    return utils::IoError::custom(utils::IoErrorKind::Other, olvex_message(error));
  } else if constexpr (std::is_constructible_v<E, const BlockingError&>) {
    return E(error);
  } else {
    return E(olvex_message(error));
  }
}

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
  requires detail::BlockingResultOf<R>::value
boost::asio::awaitable<R> run_blocking(F fn) {
  auto done = co_await spawn_blocking(std::move(fn));
  using E = typename detail::BlockingResultOf<R>::error_type;
  if (!done) co_return utils::fail(lost_job_error<E>(done.error()));
  co_return std::move(done).value();
}

// The same with the caller's own error for a lost job, where the caller answers a lost job with
// a code or text of its own rather than the pool's. Name that error before awaiting, as the job.
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
  requires detail::BlockingResultOf<R>::value
boost::asio::awaitable<R> run_blocking(F fn, typename detail::BlockingResultOf<R>::error_type lost) {
  auto done = co_await spawn_blocking(std::move(fn));
  if (!done) co_return utils::fail(std::move(lost));
  co_return std::move(done).value();
}

// For a job whose plain value a lost job can stand in for (an empty cache, a check that did not
// pass): the job's value, or `lost`.
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<R> run_blocking_or(F fn, R lost) {
  auto done = co_await spawn_blocking(std::move(fn));
  if (!done) co_return std::move(lost);
  co_return std::move(done).value();
}

}  // namespace olvex::runtime
