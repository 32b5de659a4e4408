#pragma once
// Runs one piece of work per item as tasks of the runtime, at most `limit` at a time (the next
// starts as soon as one ends), and answers their values in the items' order, whatever order
// they finish in. When the caller is cancelled while it waits, the pieces still running are
// aborted with it: a dropped enrichment run leaves no lookup behind.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/join_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace olvex::instance::helpers::mods {

namespace detail {

// Aborts what it still holds when it goes: on a normal end every task has already finished.
struct AbortOnExit {
  std::vector<runtime::AbortHandle> handles;
  AbortOnExit() = default;
  AbortOnExit(const AbortOnExit&) = delete;
  AbortOnExit& operator=(const AbortOnExit&) = delete;
  ~AbortOnExit() {
    for (const auto& handle : handles) handle.abort();
  }
};

template <class T>
boost::asio::awaitable<T> gated(std::shared_ptr<runtime::Semaphore> gate, std::function<boost::asio::awaitable<T>()> work) {
  auto permit = co_await gate->acquire();
  // The gate is never closed; without a permit the work runs anyway rather than not at all.
  co_return co_await work();
}

}  // namespace detail

// `work(item)` makes the awaitable of one item; its value must be default-constructible, which
// stands in for a piece whose task failed.
template <class T, class Item>
boost::asio::awaitable<std::vector<T>> run_bounded_in_order(runtime::Runtime& rt, std::vector<Item> items,
                                                            std::function<boost::asio::awaitable<T>(Item)> work,
                                                            std::size_t limit = 4) {
  std::vector<T> out;
  if (items.empty()) co_return out;
  auto gate = runtime::Semaphore::create(limit == 0 ? 1 : limit);
  detail::AbortOnExit running;
  std::vector<runtime::JoinHandle<T>> handles;
  handles.reserve(items.size());
  for (Item& item : items) {
    std::function<boost::asio::awaitable<T>()> one = [work, item = std::move(item)]() { return work(item); };
    handles.push_back(rt.spawn(detail::gated<T>(*gate, std::move(one))));
    running.handles.push_back(handles.back().abort_handle());
  }
  out.reserve(items.size());
  for (auto& handle : handles) {
    auto joined = co_await std::move(handle).join();
    out.push_back(joined ? std::move(joined).value() : T{});
  }
  co_return out;
}

}  // namespace olvex::instance::helpers::mods
