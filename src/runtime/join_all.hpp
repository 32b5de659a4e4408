#pragma once
// Runs one coroutine per element, at most `in_flight` of them at once, and gives their results
// in the order of the elements, whatever order they finish in. For lists whose length outside
// input decides: each element in flight holds a connection with its TLS state and buffers, and
// a list of thousands started at once held hundreds of megabytes and a descriptor each.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace olvex::runtime {

// An exception of an element is thrown again once the others in flight have ended; the results
// are then lost.
template <class T, class Input, class F>
boost::asio::awaitable<std::vector<T>> join_all(std::vector<Input> inputs, std::size_t in_flight, F make) {
  namespace asio = boost::asio;
  if (inputs.empty()) co_return std::vector<T>{};
  struct Shared {
    std::vector<Input> inputs;
    std::vector<std::optional<T>> slots;
    std::atomic<std::size_t> next{0};
  };
  // The runners may run on several workers at once: each takes the next element from the one
  // counter and fills only its own slot.
  auto shared = std::make_shared<Shared>();
  shared->slots.resize(inputs.size());
  shared->inputs = std::move(inputs);
  const auto executor = co_await asio::this_coro::executor;
  auto run = [](std::shared_ptr<Shared> shared, F& make) -> asio::awaitable<void> {
    for (;;) {
      const std::size_t index = shared->next.fetch_add(1);
      if (index >= shared->inputs.size()) break;
      shared->slots[index].emplace(co_await make(std::move(shared->inputs[index])));
    }
  };
  using Op = decltype(asio::co_spawn(executor, run(shared, make), asio::deferred));
  const std::size_t runners = std::min(std::max<std::size_t>(in_flight, 1), shared->inputs.size());
  std::vector<Op> ops;
  ops.reserve(runners);
  for (std::size_t i = 0; i < runners; ++i) ops.push_back(asio::co_spawn(executor, run(shared, make), asio::deferred));
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(ops))
                             .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  std::vector<T> out;
  out.reserve(shared->slots.size());
  for (auto& slot : shared->slots) out.push_back(std::move(*slot));
  co_return out;
}

}  // namespace olvex::runtime
