// The task system's own costs, without the network:
// - scheduling one group of 5,000 downloads (goal: the answer in under 50 ms), with every
//   Created event serialised as the shell would;
// - the monitor loop driving 4,000 downloads whose transfers only mark their tasks (started,
//   one progress report, completed, each with its descriptor file), at 8 and 64 permits: what
//   the loop, the handles and the descriptor writes cost per file. The engine's own transfers
//   are measured against curl in the download benchmarks.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/json/value.hpp"

namespace {

using namespace olvex;
using namespace olvex::tasks;

// A host with fixed settings and the real clock. Events go nowhere: they are serialised and only
// their length is kept.
class BenchHost final : public TaskHost {
 public:
  explicit BenchHost(std::filesystem::path cache, std::uint64_t permits) {
    settings_.download_cache_dir = std::move(cache);
    // The automatic choice is off so that the permit count given by the benchmark is the one in
    // the settings.
    settings_.transmission.auto_concurrent = false;
    settings_.transmission.concurrent_count = permits;
  }
  utils::Result<void, std::string> emit_to_main(std::string_view, json::Value payload) override {
    // Serialising is the cost to be measured. Relaxed order is enough because the sum guards no
    // other data.
    bytes_.fetch_add(json::to_compact_string(payload).size(), std::memory_order_relaxed);
    return utils::ok;
  }
  utils::Result<TaskSettings, std::string> settings() override { return settings_; }
  const runtime::Clock& clock() override { return runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return runtime::real_sleeper(); }
  std::uint64_t unix_time_ms() override { return 1'700'000'000'000; }

 private:
  TaskSettings settings_;
  std::atomic<std::uint64_t> bytes_{0};
};

// Both parameters are taken by value, so the coroutine's frame keeps the handle and the counter
// alive after the runner has returned.
DownloadOperation marking_transfer(SharedTaskHandle handle, std::shared_ptr<std::atomic<int>> done) {
  // One write takes the task through all its states: total 16384, started, 16384 bytes reported,
  // completed. No content is fetched or stored.
  handle->write([](PTaskHandle& h) {
    h.set_total(16384);
    h.mark_started();
    h.desc.current = 16384;
    h.report_progress(16384);
    h.mark_completed();
  });
  // Counted after the write, so a waiter that sees the full count knows each task was marked
  // completed first.
  done->fetch_add(1, std::memory_order_relaxed);
  co_return utils::ok;
}

class MarkingRunner final : public DownloadRunner {
 public:
  // The prepared download and its coroutine share one handle cell. The speed limiter is ignored,
  // as no bytes move.
  PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter>) override {
    auto handle = std::make_shared<TaskHandleCell>(std::move(task.handle));
    return PreparedDownload{handle, marking_transfer(handle, done)};
  }
  std::shared_ptr<std::atomic<int>> done = std::make_shared<std::atomic<int>>(0);
};

std::filesystem::path scratch_dir() {
  // mkdtemp replaces the six X's in place, so it needs a writable string; the path is copied out
  // before that string goes.
  std::string pattern = (std::filesystem::temp_directory_path() / "olvex-tasks-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

std::vector<PTaskParam> downloads(int count) {
  std::vector<PTaskParam> params;
  params.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The index goes into both URL and target path, so no two downloads share a file: 7 gives
    // libraries/org/example/lib7/1.0/lib-1.0.jar.
    const std::string name = "libraries/org/example/lib" + std::to_string(i) + "/1.0/lib-1.0.jar";
    params.push_back(PTaskParam::of(DownloadParam::make("https://libraries.example/" + name, name)));
  }
  return params;
}

// Times the scheduling call alone: no monitor loop is spawned here, and each iteration gets a new
// monitor so that it starts without earlier groups.
void BM_ScheduleGroupOf5000(benchmark::State& state) {
  auto rt = runtime::Runtime::create({.workers = 2}).value();
  const auto dir = scratch_dir();
  const std::vector<PTaskParam> params = downloads(5000);
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_shared<BenchHost>(dir, 8);
    auto monitor = std::make_unique<TaskMonitor>(host, std::make_shared<MarkingRunner>(), *rt);
    // The call consumes its parameters, so each iteration needs a copy, made while the clock is
    // stopped.
    std::vector<PTaskParam> copy = params;
    state.ResumeTiming();
    auto answer = schedule_task_group(*monitor, "game-client?1.20.4", std::move(copy), true);
    benchmark::DoNotOptimize(answer);
    // Tearing down a monitor that holds 5,000 tasks must not count as scheduling time.
    state.PauseTiming();
    monitor.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  // The goal is only printed beside the result; nothing here compares the two.
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_ScheduleGroupOf5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorLoop4000(benchmark::State& state) {
  const auto permits = static_cast<std::uint64_t>(state.range(0));
  auto rt = runtime::Runtime::create({}).value();
  constexpr int kFiles = 4000;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each iteration keeps descriptor files of the last one out of the way.
    const auto dir = scratch_dir();
    auto host = std::make_shared<BenchHost>(dir, permits);
    auto runner = std::make_shared<MarkingRunner>();
    auto monitor = std::make_unique<TaskMonitor>(host, runner, *rt);
    auto loop = rt->spawn(task_monitor_loop(*monitor));
    // From here the time covers building the parameters, scheduling them and waiting until the
    // runner has counted all 4,000.
    state.ResumeTiming();
    (void)schedule_task_group(*monitor, "bench", downloads(kFiles), false);
    while (runner->done->load() < kFiles) std::this_thread::yield();
    state.PauseTiming();
    // The order matters: the loop works on the monitor by reference, so it is aborted and awaited,
    // and the runtime drained, before the monitor is destroyed and the folder removed.
    loop.abort();
    (void)std::move(loop).wait();
    rt->wait_until_idle();
    monitor.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  // The library divides by the elapsed time: 10 iterations of 4,000 files in 2 seconds show as
  // 20,000 per second.
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(kFiles) * state.iterations(), benchmark::Counter::kIsRate);
}
// The work runs on the runtime's threads, so the CPU time of the benchmark's own thread would not
// show it; wall time does.
BENCHMARK(BM_MonitorLoop4000)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
