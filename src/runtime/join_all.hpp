#pragma once
// Runs one coroutine per element, at most `in_flight` of them at once, and gives their results
// in the order of the elements, whatever order they finish in. For lists whose length outside
// input decides: each element in flight holds a connection with its TLS state and buffers, and
// a list of thousands started at once held hundreds of megabytes and a descriptor each.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "utils/result.hpp"

namespace olvex::runtime {

namespace join_all_detail {

// What every form keeps: the elements, a slot for each result, and the one counter the runners
// take the next element from. The runners may run on several workers at once: each takes its
// index atomically and fills only its own slot.
template <class T, class Input>
struct Shared {
  std::vector<Input> inputs;
  std::vector<std::optional<T>> slots;
  std::atomic<std::size_t> next{0};
};

// The first failure, kept under a lock, since two runners may fail at once on two workers; the
// flag lets the others stop taking elements without taking the lock.
template <class T, class E, class Input>
struct SharedUntilFailure : Shared<T, Input> {
  std::atomic<bool> failed{false};
  std::mutex error_lock;
  std::optional<E> error;
};

// Starts the runners, at most `in_flight` and no more than there are elements, and waits for them
// as `condition` says; gives the runners' exceptions, if any, in the order the runners ended, so
// the first is the one that made the others stop (they then end by being cancelled). A runner
// gives whether it stopped the others. `run` takes no captures: its coroutines hold their
// arguments in their own frames.
template <class Shared, class Run, class F, class Condition>
boost::asio::awaitable<std::vector<std::exception_ptr>> run_all(std::shared_ptr<Shared> shared, std::size_t in_flight,
                                                                 Run run, F& make, Condition condition) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, run(shared, make), asio::deferred));
  const std::size_t runners = std::min(std::max<std::size_t>(in_flight, 1), shared->inputs.size());
  std::vector<Op> ops;
  ops.reserve(runners);
  for (std::size_t i = 0; i < runners; ++i) ops.push_back(asio::co_spawn(executor, run(shared, make), asio::deferred));
  auto [order, errors, stopped] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                      .async_wait(condition, asio::use_awaitable);
  (void)stopped;
  std::vector<std::exception_ptr> by_end;
  by_end.reserve(order.size());
  for (const std::size_t runner : order) by_end.push_back(std::move(errors[runner]));
  co_return by_end;
}

template <class T, class Shared>
std::vector<T> take_results(Shared& shared) {
  std::vector<T> out;
  out.reserve(shared.slots.size());
  for (auto& slot : shared.slots) out.push_back(std::move(*slot));
  return out;
}

template <class F, class Input>
using Answer = typename std::invoke_result_t<F&, Input&&>::value_type;

}  // namespace join_all_detail

// An exception of an element is thrown again once the others in flight have ended; the results
// are then lost.
template <class T, class Input, class F>
boost::asio::awaitable<std::vector<T>> join_all(std::vector<Input> inputs, std::size_t in_flight, F make) {
  namespace asio = boost::asio;
  if (inputs.empty()) co_return std::vector<T>{};
  using Shared = join_all_detail::Shared<T, Input>;
  auto shared = std::make_shared<Shared>();
  shared->slots.resize(inputs.size());
  shared->inputs = std::move(inputs);
  auto run = [](std::shared_ptr<Shared> shared, F& make) -> asio::awaitable<bool> {
    for (;;) {
      const std::size_t index = shared->next.fetch_add(1);
      if (index >= shared->inputs.size()) break;
      shared->slots[index].emplace(co_await make(std::move(shared->inputs[index])));
    }
    co_return false;
  };
  auto running = join_all_detail::run_all(shared, in_flight, run, make, asio::experimental::wait_for_all());
  const std::vector<std::exception_ptr> errors = co_await std::move(running);
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  co_return join_all_detail::take_results<T>(*shared);
}

// The same for elements whose coroutine gives a Result: after the first failure no element is
// started and those in flight are cancelled; that failure is given instead of the results. An
// exception is thrown again, once the others have ended, only where nothing failed (the ones
// cancelled after a failure throw too).
template <class Input, class F, class Answer = join_all_detail::Answer<F, Input>,
          class T = typename Answer::value_type, class E = typename Answer::error_type>
boost::asio::awaitable<utils::Result<std::vector<T>, E>> join_all_until_failure(std::vector<Input> inputs,
                                                                                std::size_t in_flight, F make) {
  namespace asio = boost::asio;
  if (inputs.empty()) co_return std::vector<T>{};
  using Shared = join_all_detail::SharedUntilFailure<T, E, Input>;
  auto shared = std::make_shared<Shared>();
  shared->slots.resize(inputs.size());
  shared->inputs = std::move(inputs);
  // Gives true where this runner met a failure, which stops the others.
  auto run = [](std::shared_ptr<Shared> shared, F& make) -> asio::awaitable<bool> {
    while (!shared->failed.load()) {
      const std::size_t index = shared->next.fetch_add(1);
      if (index >= shared->inputs.size()) break;
      std::optional<Answer> answer;
      try {
        answer.emplace(co_await make(std::move(shared->inputs[index])));
      } catch (...) {
        // The others stop taking elements too, also where their own waits cannot be cancelled.
        shared->failed.store(true);
        throw;
      }
      if (!*answer) {
        {
          const std::lock_guard hold(shared->error_lock);
          if (!shared->error) shared->error.emplace(std::move(*answer).error());
        }
        shared->failed.store(true);
        co_return true;
      }
      shared->slots[index].emplace(std::move(**answer));
    }
    co_return false;
  };
  auto stop_on_failure = [](const std::exception_ptr& thrown, bool failed) {
    return thrown || failed ? asio::cancellation_type::terminal : asio::cancellation_type::none;
  };
  auto running = join_all_detail::run_all(shared, in_flight, run, make, stop_on_failure);
  const std::vector<std::exception_ptr> errors = co_await std::move(running);
  if (shared->error) co_return utils::fail(std::move(*shared->error));
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  co_return join_all_detail::take_results<T>(*shared);
}

}  // namespace olvex::runtime
