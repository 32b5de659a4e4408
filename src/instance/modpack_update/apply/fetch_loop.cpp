#include "instance/modpack_update/apply/fetch_loop.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace asio = boost::asio;

struct Running {
  bool single = true;
  const WorkItem* item = nullptr;
  std::shared_ptr<asio::cancellation_signal> signal;
};

// What the loop shares with its running items: they outlive a loop that unwinds under them
// only as long as it takes them to see the stop it sends them.
struct LoopState {
  explicit LoopState(asio::any_io_executor executor) : wake(std::move(executor)) {}
  FetchWork work;
  FetchItemRunner run;
  // Cancelled by an item that ended, and by the watch of the job's stop, to wake the loop.
  asio::steady_timer wake;
  std::deque<std::pair<std::uint64_t, Done>> finished;
  std::map<std::uint64_t, Running> running;
  // One watch of the host's `cancelled` for the whole loop: a wait of its own after every
  // ended item (two spawns, a subscription and a cancellation each) cost the loop more turns
  // than the item's own end.
  asio::cancellation_signal watch_signal;
  bool watching = false;
  bool watch_dropped = false;  // told to stop by the loop
  bool stop_seen = false;
  std::exception_ptr watch_error;
};

void stop_running(LoopState& state) {
  for (auto& [id, running] : state.running) running.signal->emit(asio::cancellation_type::terminal);
  if (state.watching) {
    state.watch_dropped = true;
    state.watch_signal.emit(asio::cancellation_type::terminal);
  }
}

// Sends the stop to the running items if the loop leaves early (its own task aborted).
struct StopOnExit {
  std::shared_ptr<LoopState> state;
  ~StopOnExit() { stop_running(*state); }
};

// An item's end: its result, or the text of what it threw. An item that runs elsewhere than
// the loop enters its executor by a post first, so that none of its steps runs on the loop's
// thread.
asio::awaitable<Done> run_item(std::shared_ptr<LoopState> state, const WorkItem* item, bool elsewhere) {
  try {
    if (elsewhere) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return co_await state->run(*item);
  } catch (const std::exception& error) {
    co_return utils::fail(utils::OlvexError(std::string(error.what())));
  }
}

// Where a single file is fetched: a strand of its own on the runtime's pool. On the loop's
// strand every file's steps up to its request (started inline by the spawn), its checks
// afterwards and the loop's own turns queued behind one another, so that the loop, slowed by
// them, kept only a few of the files it may fetch at once in flight. The strand may run a
// handler at once where it can: a transfer's end continues the file on the thread that saw
// it. Without a runtime (a plain context), the loop's own executor.
std::optional<asio::any_io_executor> single_executor() {
  if (runtime::Runtime* rt = runtime::Runtime::current()) return asio::make_strand(rt->executor());
  return std::nullopt;
}

asio::awaitable<void> wait_wake_once(LoopState& state) {
  state.wake.expires_at(asio::steady_timer::time_point::max());
  boost::system::error_code ignored;
  co_await state.wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> wait_wake(std::shared_ptr<LoopState> state) {
  if (!state->finished.empty()) co_return;
  co_await wait_wake_once(*state);
}

void start_watch(ApplyHost& host, const std::shared_ptr<LoopState>& state, const asio::any_io_executor& executor) {
  state->watching = true;
  auto watch = [](ApplyHost& host, std::shared_ptr<LoopState> state) -> asio::awaitable<void> {
    co_await host.cancelled();
    state->stop_seen = true;
  };
  auto ended = [state](std::exception_ptr thrown) {
    if (thrown && !state->watch_dropped) state->watch_error = thrown;
    state->watching = false;
    state->wake.cancel();
  };
  asio::co_spawn(executor, watch(host, state),
                 asio::bind_cancellation_slot(state->watch_signal.slot(), asio::bind_executor(executor, ended)));
}

// Ends the watch and waits until it has let go of the host.
asio::awaitable<void> end_watch(std::shared_ptr<LoopState> state) {
  if (state->watching) {
    state->watch_dropped = true;
    state->watch_signal.emit(asio::cancellation_type::terminal);
  }
  while (state->watching) co_await wait_wake_once(*state);
}

// True when the job was asked to stop before another item ended.
asio::awaitable<bool> next_or_stop(std::shared_ptr<LoopState> state) {
  for (;;) {
    if (!state->finished.empty()) co_return false;
    if (state->watch_error) std::rethrow_exception(std::exchange(state->watch_error, nullptr));
    if (state->stop_seen) co_return true;
    co_await wait_wake_once(*state);
  }
}

// Tells every running item to stop and waits until each has ended.
asio::awaitable<void> drop_running(std::shared_ptr<LoopState> state) {
  stop_running(*state);
  while (!state->running.empty()) {
    co_await wait_wake(state);
    while (!state->finished.empty()) {
      state->running.erase(state->finished.front().first);
      state->finished.pop_front();
    }
  }
}

Done interrupted() { return utils::fail(utils::OlvexError(code_text(InstanceError::ModpackInstallInterrupted))); }

}  // namespace

asio::awaitable<FetchLoopOutcome> run_fetch_loop(ApplyHost& host, FetchWork work, JobProgress& progress,
                                                 FetchItemRunner run) {
  FetchLoopOutcome outcome;
  progress.stage = ProgressStage::Fetching;
  host.report_progress(progress);
  outcome.started = std::chrono::steady_clock::now();
  outcome.concurrency = std::max<std::uint32_t>(1, host.download_concurrency());

  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<LoopState>(executor);
  state->work = std::move(work);
  state->run = std::move(run);
  StopOnExit stop_on_exit{state};
  start_watch(host, state, executor);
  std::size_t next_single = 0;
  std::size_t next_batch = 0;
  std::size_t singles_running = 0;
  std::size_t batches_running = 0;
  std::uint64_t next_id = 0;
  std::optional<utils::OlvexError> failure;

  auto start = [&](const WorkItem& item) {
    const std::uint64_t id = next_id++;
    auto signal = std::make_shared<asio::cancellation_signal>();
    state->running.emplace(id, Running{item.single(), &item, signal});
    // The end comes back on the loop's executor, wherever the item ran. The handler keeps the
    // signal alive until the spawned coroutine has let go of its slot.
    auto ended = [state, id, signal](std::exception_ptr thrown, Done result) {
      if (thrown) result = utils::fail(utils::OlvexError(std::string("a fetch item ended without a result")));
      state->finished.emplace_back(id, std::move(result));
      state->wake.cancel();
    };
    // Batches stay on the loop's executor: the pack batches of one version share its locator.
    const std::optional<asio::any_io_executor> elsewhere = item.single() ? single_executor() : std::nullopt;
    asio::co_spawn(elsewhere.value_or(executor), run_item(state, &item, elsewhere.has_value()),
                   asio::bind_cancellation_slot(signal->slot(), asio::bind_executor(executor, std::move(ended))));
  };

  for (;;) {
    if (!failure) {
      if (host.is_cancelled()) {
        co_await drop_running(state);
        co_await end_watch(state);
        outcome.result = interrupted();
        outcome.stopped = true;
        co_return outcome;
      }
      for (;;) {
        if (singles_running < outcome.concurrency && next_single < state->work.singles.size()) {
          start(state->work.singles[next_single++]);
          ++singles_running;
        } else if (batches_running < kMaxRunningBatches && next_batch < state->work.batches.size()) {
          start(state->work.batches[next_batch++]);
          ++batches_running;
        } else {
          break;
        }
      }
    }
    if (state->running.empty()) break;
    if (co_await next_or_stop(state)) {
      co_await drop_running(state);
      co_await end_watch(state);
      outcome.result = interrupted();
      outcome.stopped = true;
      co_return outcome;
    }
    auto [id, result] = std::move(state->finished.front());
    state->finished.pop_front();
    const Running ended = state->running.at(id);
    state->running.erase(id);
    --(ended.single ? singles_running : batches_running);
    if (!result) {
      if (!failure) failure = std::move(result).error();
      continue;
    }
    progress.done += ended.item->files;
    progress.bytes_done += ended.item->bytes;
    if (ended.single) {
      outcome.single_files += ended.item->files;
      outcome.single_bytes += ended.item->bytes;
      outcome.last_single = std::chrono::steady_clock::now() - outcome.started;
    }
    host.report_progress(progress);
  }
  co_await end_watch(state);
  if (failure) outcome.result = utils::fail(std::move(*failure));
  co_return outcome;
}

}  // namespace olvex::instance::modpack_update::apply
