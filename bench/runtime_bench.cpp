// The runtime's hot paths: handing a semaphore permit down a queue of 10,000 waiters, and the
// cost of spawning and joining a task, next to a bare Asio co_spawn on the same hardware as the
// reference.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"

namespace {

namespace asio = boost::asio;
using olvex::runtime::JoinHandle;
using olvex::runtime::Runtime;
using olvex::runtime::Semaphore;

Runtime& bench_runtime() {
  static std::unique_ptr<Runtime> runtime = std::move(Runtime::create()).value();
  return *runtime;
}

asio::awaitable<void> take_and_give_back(Semaphore& semaphore) {
  auto permit = co_await semaphore.acquire();
  benchmark::DoNotOptimize(permit);
}

// 10,000 tasks queue on a one-permit semaphore; the timed part is the permit travelling down
// the whole queue, one hand-off per waiter.
void BM_SemaphoreHandOffThroughTenThousandWaiters(benchmark::State& state) {
  Runtime& rt = bench_runtime();
  constexpr int kWaiters = 10'000;
  for (auto _ : state) {
    state.PauseTiming();
    auto semaphore = Semaphore::create(1).value();
    auto held = rt.block_on(semaphore->acquire()).value().value();
    std::vector<JoinHandle<void>> waiters;
    waiters.reserve(kWaiters);
    for (int i = 0; i < kWaiters; ++i) waiters.push_back(rt.spawn(take_and_give_back(*semaphore)));
    while (semaphore->waiters() < static_cast<std::size_t>(kWaiters)) std::this_thread::yield();
    state.ResumeTiming();
    held.release();
    for (auto& w : waiters) (void)std::move(w).wait();
  }
  state.SetItemsProcessed(state.iterations() * kWaiters);
}
BENCHMARK(BM_SemaphoreHandOffThroughTenThousandWaiters)->Unit(benchmark::kMillisecond)->UseRealTime();

// The download pattern: 10,000 tasks contend for 64 permits at once.
void BM_SemaphoreTenThousandContendersOnSixtyFourPermits(benchmark::State& state) {
  Runtime& rt = bench_runtime();
  constexpr int kTasks = 10'000;
  for (auto _ : state) {
    auto semaphore = Semaphore::create(64).value();
    std::vector<JoinHandle<void>> tasks;
    tasks.reserve(kTasks);
    for (int i = 0; i < kTasks; ++i) tasks.push_back(rt.spawn(take_and_give_back(*semaphore)));
    for (auto& t : tasks) (void)std::move(t).wait();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_SemaphoreTenThousandContendersOnSixtyFourPermits)->Unit(benchmark::kMillisecond)->UseRealTime();

asio::awaitable<int> trivial() { co_return 1; }

void BM_SpawnAndJoinCoroutine(benchmark::State& state) {
  Runtime& rt = bench_runtime();
  const int batch = static_cast<int>(state.range(0));
  std::vector<JoinHandle<int>> handles;
  handles.reserve(batch);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) handles.push_back(rt.spawn(trivial()));
    for (auto& h : handles) benchmark::DoNotOptimize(std::move(h).wait());
    handles.clear();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SpawnAndJoinCoroutine)->Arg(1000)->UseRealTime();

void BM_SpawnAndJoinFunction(benchmark::State& state) {
  Runtime& rt = bench_runtime();
  const int batch = static_cast<int>(state.range(0));
  std::vector<JoinHandle<int>> handles;
  handles.reserve(batch);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) handles.push_back(rt.spawn([] { return 1; }));
    for (auto& h : handles) benchmark::DoNotOptimize(std::move(h).wait());
    handles.clear();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SpawnAndJoinFunction)->Arg(1000)->UseRealTime();

// Reference: a bare co_spawn onto a strand of a plain io_context served by as many threads,
// detached, counted down with an atomic.
void BM_ReferenceBareCoSpawn(benchmark::State& state) {
  const int batch = static_cast<int>(state.range(0));
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) threads.emplace_back([&io] { io.run(); });
  std::atomic<int> remaining{0};
  for (auto _ : state) {
    remaining = batch;
    for (int i = 0; i < batch; ++i) {
      asio::co_spawn(asio::make_strand(io), trivial(), [&remaining](std::exception_ptr, int) {
        remaining.fetch_sub(1, std::memory_order_release);
      });
    }
    while (remaining.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ReferenceBareCoSpawn)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
