/*
 * A coroutine template that turns each input into an operation with make, starts them as one
 * parallel group and waits for the whole group. Every operation writes to its own numbered slot,
 * which is how results keep the input order.
 */
#pragma once
// Runs one coroutine per element at once and gives their results in the order of the elements,
// whatever order they finish in.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace olvex::discover::commands {

template <class T, class Input, class F>
boost::asio::awaitable<std::vector<T>> join_all(std::vector<Input> inputs, F make) {
  namespace asio = boost::asio;
  // Each operation holds a share of the slots, and optional lets T do without a default
  // constructor.
  auto slots = std::make_shared<std::vector<std::optional<T>>>(inputs.size());
  if (inputs.empty()) co_return std::vector<T>{};
  const auto executor = co_await asio::this_coro::executor;
  auto run = [](std::shared_ptr<std::vector<std::optional<T>>> slots, std::size_t index,
                asio::awaitable<T> op) -> asio::awaitable<void> { (*slots)[index].emplace(co_await std::move(op)); };
  using Op = decltype(asio::co_spawn(executor, run(slots, 0, make(std::move(inputs[0]))), asio::deferred));
  // Op was named inside decltype, which evaluates nothing: make has not been called and inputs[0]
  // has not been moved from yet.
  std::vector<Op> ops;
  ops.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // With deferred, co_spawn only describes the work; it starts when the group is awaited.
    ops.push_back(asio::co_spawn(executor, run(slots, i, make(std::move(inputs[i]))), asio::deferred));
  }
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(ops))
                             .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  std::vector<T> out;
  out.reserve(slots->size());
  for (std::size_t i = 0; i < slots->size(); ++i) {
    // Errors surface only after all operations have ended. If several failed, the one with the
    // lowest index is thrown. A slot is read only when its operation ended without an error, and
    // so is filled.
    if (errors[i]) std::rethrow_exception(errors[i]);
    out.push_back(std::move(*(*slots)[i]));
  }
  co_return out;
}

}  // namespace olvex::discover::commands
