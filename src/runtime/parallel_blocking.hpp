#pragma once
// parallel_blocking: one blocking check over many items, shared by several jobs of the blocking
// pool. Each job takes the next index until none is left, so a slow item holds up one job, not
// the batch; the outcomes come back in index order. Include this only from .cpp files: it pulls
// in the runtime.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/join_error.hpp"
#include "runtime/runtime.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
namespace detail {

template <class Outcome, class Check>
struct ParallelBatch {
  ParallelBatch(std::size_t count, Check c) : outcomes(count), check(std::move(c)) {}

  std::vector<Outcome> outcomes;
  Check check;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};

  void drain() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed)) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= outcomes.size()) return;
      outcomes[i] = check(i);
    }
  }
};

template <class Batch>
boost::asio::awaitable<utils::Result<void, std::string>> drain_on_pool(std::shared_ptr<Batch> batch) {
  auto job = [batch] { batch->drain(); };
  auto done = co_await spawn_blocking(std::move(job));
  if (!done) co_return utils::fail(olvex_message(done.error()));
  co_return utils::ok;
}

// Stops the batch and its other jobs when the waiting task unwinds before they finished.
template <class Batch>
struct StopUnlessJoined {
  std::shared_ptr<Batch> batch;
  std::vector<JoinHandle<utils::Result<void, std::string>>>* workers;
  bool joined = false;
  ~StopUnlessJoined() {
    if (joined) return;
    batch->stopped = true;
    for (const auto& worker : *workers) {
      if (worker.valid()) worker.abort();
    }
  }
};

}  // namespace detail

// check(i) for every i below `count`, on at most `parallelism` jobs (0: one per processor) and
// never more jobs than items; off a runtime, on one job. Fails with the text of a job that was
// lost (the pool's or the task's error); the checks' own failures are in their outcomes.
template <class Check, class Outcome = std::invoke_result_t<Check&, std::size_t>>
boost::asio::awaitable<utils::Result<std::vector<Outcome>, std::string>> parallel_blocking(std::size_t count,
                                                                                          std::size_t parallelism,
                                                                                          Check check) {
  using Batch = detail::ParallelBatch<Outcome, Check>;
  auto batch = std::make_shared<Batch>(count, std::move(check));
  std::size_t jobs = parallelism;
  if (jobs == 0) jobs = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  jobs = std::max<std::size_t>(1, std::min(jobs, count));

  Runtime* runtime = Runtime::current();
  if (runtime == nullptr || jobs == 1) {
    auto drained = co_await detail::drain_on_pool(batch);
    if (!drained) co_return utils::fail(std::move(drained).error());
  } else {
    std::vector<JoinHandle<utils::Result<void, std::string>>> workers;
    workers.reserve(jobs);
    detail::StopUnlessJoined<Batch> guard{batch, &workers};
    for (std::size_t i = 0; i < jobs; ++i) {
      auto worker = detail::drain_on_pool(batch);
      workers.push_back(runtime->spawn(std::move(worker)));
    }
    std::optional<std::string> failure;
    for (auto& worker : workers) {
      auto joined = co_await std::move(worker).join();
      if (!joined) {
        failure = olvex_message(joined.error());
      } else if (!*joined) {
        failure = std::move(*joined).error();
      }
    }
    guard.joined = true;
    if (failure) co_return utils::fail(std::move(*failure));
  }
  co_return std::move(batch->outcomes);
}

// The same for checks that each find an item or none (a Result of an optional): the items found,
// in index order, or the error of the first check that failed, in index order.
template <class Check, class Outcome = std::invoke_result_t<Check&, std::size_t>,
          class Item = typename Outcome::value_type::value_type>
boost::asio::awaitable<utils::Result<std::vector<Item>, std::string>> parallel_blocking_found(std::size_t count,
                                                                                             std::size_t parallelism,
                                                                                             Check check) {
  auto checking = parallel_blocking(count, parallelism, std::move(check));
  auto outcomes = co_await std::move(checking);
  if (!outcomes) co_return utils::fail(std::move(outcomes).error());
  std::vector<Item> found;
  for (auto& outcome : *outcomes) {
    if (!outcome) co_return utils::fail(std::move(outcome).error());
    if (*outcome) found.push_back(std::move(**outcome));
  }
  co_return found;
}

}  // namespace olvex::runtime
