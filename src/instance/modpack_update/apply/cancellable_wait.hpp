#pragma once
// Waiting for fetch work while the job may be asked to stop. Two forms:
// - first_or_stop: any work against any stop wait; whichever ends first wins;
// - race_with_stop: the work against the host's `cancelled`; whichever ends first wins, and
//   the loser is cancelled through its cancellation slot and waited for (a locate request in
//   flight is dropped, its locks released on the way out);
// - run_blocking_cancellable: a blocking job that is handed a flag and is never abandoned: a
//   stop (or the waiting task being dropped) sets the flag, and the job's own result is the
//   answer once it has seen the flag or finished.
//
// Asio internals: include only where these are used.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/timeout.hpp"

namespace olvex::instance::modpack_update::apply {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The work's value, or none when `stop` completed first; the loser is cancelled through its
// cancellation slot and waited for.
template <class T>
boost::asio::awaitable<std::optional<T>> first_or_stop(boost::asio::awaitable<T> work, boost::asio::awaitable<void> stop) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  auto [order, work_error, value, stop_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, runtime::detail::into_optional(std::move(work)), asio::deferred),
          asio::co_spawn(executor, std::move(stop), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (work_error) std::rethrow_exception(work_error);
    co_return std::move(value);
  }
  // A stop wait that ended by an exception was cancelled from outside: pass that on.
  if (stop_error) std::rethrow_exception(stop_error);
  co_return std::nullopt;
}

// The work's value, or none when the stop came first.
template <class T>
boost::asio::awaitable<std::optional<T>> race_with_stop(ApplyHost& host, boost::asio::awaitable<T> work) {
  co_return co_await first_or_stop(std::move(work), host.cancelled());
}

namespace detail {

// Sets the flag however the stop wait ends: the stop itself, the job finishing first, or the
// task that waits for both being dropped.
struct RaiseOnExit {
  StopFlag flag;
  ~RaiseOnExit() { flag->store(true); }
};

inline boost::asio::awaitable<void> raise_on_stop(ApplyHost& host, StopFlag flag) {
  RaiseOnExit raise{std::move(flag)};
  co_await host.cancelled();
}

// The job is never abandoned: its result is the answer even after a stop.
template <class R>
boost::asio::awaitable<std::optional<utils::Result<R, runtime::BlockingError>>> await_job_to_its_end(
    boost::asio::awaitable<utils::Result<R, runtime::BlockingError>> job) {
  co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
  co_return co_await std::move(job);
}

}  // namespace detail

// `job(const std::atomic<bool>& stop)` runs on the blocking pool and answers
// Result<R, OlvexError>; a job that crashes gives the pool's failure text.
template <class R, class Job>
boost::asio::awaitable<utils::Result<R, utils::OlvexError>> run_blocking_cancellable(ApplyHost& host, Job job) {
  namespace asio = boost::asio;
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
  auto call = [job = std::move(job), flag]() mutable -> utils::Result<R, utils::OlvexError> { return job(*flag); };
  auto executor = co_await asio::this_coro::executor;
  auto [order, job_error, outcome, stop_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor,
                         detail::await_job_to_its_end<utils::Result<R, utils::OlvexError>>(
                             runtime::spawn_blocking(std::move(call))),
                         asio::deferred),
          asio::co_spawn(executor, detail::raise_on_stop(host, flag), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)stop_error;
  if (job_error) std::rethrow_exception(job_error);
  if (!*outcome) co_return utils::fail(utils::OlvexError(runtime::olvex_message(outcome->error())));
  co_return std::move(*outcome).value();
}

}  // namespace olvex::instance::modpack_update::apply
