#pragma once
// with_timeout: runs an awaitable against a sleep on the given Sleeper. Whichever ends first
// wins and the other is cancelled and waited for, so when the result is in, nothing of the
// operation is still running. An exception from the operation passes through unchanged.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/clock.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {

struct TimedOut {
  friend bool operator==(const TimedOut&, const TimedOut&) = default;
};
// "deadline has elapsed"
std::string olvex_message(const TimedOut& error);

namespace detail {
// The parallel group hands results over through default-constructed slots.
template <class T>
boost::asio::awaitable<std::optional<T>> into_optional(boost::asio::awaitable<T> op) {
  co_return std::optional<T>(co_await std::move(op));
}
}  // namespace detail

template <class T>
boost::asio::awaitable<utils::Result<T, TimedOut>> with_timeout(boost::asio::awaitable<T> op,
                                                                Duration limit, Sleeper& sleeper) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  if constexpr (std::is_void_v<T>) {
    auto [order, op_error, sleep_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, std::move(op), asio::deferred),
            asio::co_spawn(executor, sleeper.sleep(limit), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
      if (op_error) std::rethrow_exception(op_error);
      co_return utils::Result<void, TimedOut>{};
    }
    // A sleep that ended by an exception was cancelled from outside: pass that on.
    if (sleep_error) std::rethrow_exception(sleep_error);
    co_return utils::fail(TimedOut{});
  } else {
    auto [order, op_error, value, sleep_error] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, detail::into_optional(std::move(op)), asio::deferred),
            asio::co_spawn(executor, sleeper.sleep(limit), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (order[0] == 0) {
      if (op_error) std::rethrow_exception(op_error);
      co_return utils::Result<T, TimedOut>(std::move(*value));
    }
    if (sleep_error) std::rethrow_exception(sleep_error);
    co_return utils::fail(TimedOut{});
  }
}

}  // namespace olvex::runtime
