#pragma once
// A blocking job that reads the waiting task's own locals (a lambda capturing by reference).
//
// `spawn_blocking` stops the wait when the task is cancelled while the job goes on, so a job
// that borrowed the task's locals would read them after the task's frame let them go. These
// wait for the job to end whatever happens to the task: its locals outlive what borrows them.
// The task meets its cancellation at its next wait. Keep such jobs short; a job that owns what
// it reads needs none of this, unless the task holds a lock for it: the same wait then keeps
// the lock until the job is over (a task cancelled before the wait begins never runs the job).
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <type_traits>
#include <utility>

#include "runtime/blocking_pool.hpp"

namespace olvex::runtime {

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<utils::Result<R, BlockingError>> spawn_blocking_borrowing(F fn) {
  namespace asio = boost::asio;
  // The wait runs as a task of its own whose cancellation nothing is connected to.
  auto executor = co_await asio::this_coro::executor;
  auto wait = spawn_blocking(std::move(fn));
  co_return co_await asio::co_spawn(executor, std::move(wait),
                                    asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
}

// `run_blocking` for such a job: its own Result, a lost job given as its error type.
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
  requires detail::BlockingResultOf<R>::value
boost::asio::awaitable<R> run_blocking_borrowing(F fn) {
  auto done = co_await spawn_blocking_borrowing(std::move(fn));
  using E = typename detail::BlockingResultOf<R>::error_type;
  if (!done) co_return utils::fail(lost_job_error<E>(done.error()));
  co_return std::move(done).value();
}

}  // namespace olvex::runtime
