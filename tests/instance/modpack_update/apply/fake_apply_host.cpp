/*
 * Plays the client's side of an apply job for tests: it notes what the job asked for and answers
 * with success or an injected failure. Most steps note the call under `mutex_` first, so a step
 * that then fails still shows up in `calls()`. The stop has two halves, a flag that `is_cancelled`
 * and `begin_commit` read and a shared signal that holds the parked waits, and `request_stop` sets
 * them in that order. Downloads may run through the real engine, whose options, host and id
 * counter are kept across calls.
 */
#include "instance/modpack_update/apply/fake_apply_host.hpp"

#include <cstdio>
#include <map>

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "instance/models/instance_error.hpp"
#include "runtime/completion.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_dir.hpp"
#include "tasks/download/engine_runner.hpp"
#include "tasks/net/client.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_host.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::apply::testing {

namespace asio = boost::asio;
namespace net = tasks::net;

// Parked `cancelled()` waits by key; the stop completes them all, an abandoned one leaves.
struct FakeApplyHost::StopSignal {
  using Waiter = runtime::detail::Completion<boost::system::error_code>;
  std::mutex mutex;
  // Stays true once set, so a wait that begins after the stop completes at once instead of parking
  // where no later stop need come.
  bool fired = false;
  // Keys are not reused: a late `abandon` for a wait that already ended finds nothing, rather than
  // ending a newer one.
  std::uint64_t next = 0;
  std::map<std::uint64_t, Waiter> waiters;

  // Waiters leave the map under the lock and complete outside it, so nothing a completion sets off
  // meets the held mutex. A second call finds the map empty and completes nothing.
  void fire() {
    std::map<std::uint64_t, Waiter> woken;
    {
      std::lock_guard lock(mutex);
      fired = true;
      woken.swap(waiters);
    }
    for (auto& [key, waiter] : woken) waiter.complete({});
  }
  // Races with `fire` over the same entry. Whichever removes it under the lock completes it, so
  // each waiter completes once: if `fire` took key 0 first, `abandon(0)` just returns.
  void abandon(std::uint64_t key) {
    Waiter waiter;
    {
      std::lock_guard lock(mutex);
      auto found = waiters.find(key);
      if (found == waiters.end()) return;
      waiter = std::move(found->second);
      waiters.erase(found);
    }
    waiter.complete(asio::error::operation_aborted);
  }
  // Counts waits still in the map. After `fire` this is 0 even if the woken coroutines have not
  // resumed yet; `delivered_` tells that.
  std::size_t parked() {
    std::lock_guard lock(mutex);
    return waiters.size();
  }
};

namespace {

// What the engine needs of the task system: no descriptor files, no events.
class QuietTaskHost final : public tasks::TaskHost {
 public:
  explicit QuietTaskHost(runtime::Sleeper& sleeper) : sleeper_(sleeper) {}
  utils::Result<void, std::string> emit_to_main(std::string_view, json::Value) override { return utils::ok; }
  utils::Result<tasks::TaskSettings, std::string> settings() override { return tasks::TaskSettings{}; }
  const runtime::Clock& clock() override { return runtime::real_clock(); }
  runtime::Sleeper& sleeper() override { return sleeper_; }
  std::uint64_t unix_time_ms() override { return 0; }

 private:
  // Held by reference, so the sleeper must outlive the host.
  runtime::Sleeper& sleeper_;
};

tasks::download::DownloadClients loopback_clients(runtime::Runtime& runtime) {
  net::ClientOptions plain;
  plain.routing = net::Routing{};
  plain.read_timeout = std::chrono::seconds(30);
  // Copied after routing and timeout are set, so the two clients differ only in following
  // redirects.
  net::ClientOptions no_redirect = plain;
  no_redirect.follow_redirects = false;
  return tasks::download::DownloadClients{net::HttpClient::build(runtime.executor(), plain).value(),
                                          net::HttpClient::build(runtime.executor(), no_redirect).value()};
}

}  // namespace

struct FakeApplyHost::Engine {
  Engine(const tasks::download::DownloadClients& clients, runtime::Sleeper& sleeper)
      : options(std::make_shared<const tasks::download::EngineOptions>(
            clients, [] { return net::SourcePriority{net::SourceType::Official}; }, sleeper)),
        host(std::make_shared<QuietTaskHost>(sleeper)) {}
  std::shared_ptr<const tasks::download::EngineOptions> options;
  std::shared_ptr<QuietTaskHost> host;
  std::atomic<std::uint32_t> next_id{1};
};

FakeApplyHost::FakeApplyHost() : stop_(std::make_shared<StopSignal>()) {}

FakeApplyHost::FakeApplyHost(runtime::Runtime& runtime, runtime::Sleeper& sleeper)
    : stop_(std::make_shared<StopSignal>()), engine_(std::make_unique<Engine>(loopback_clients(runtime), sleeper)) {}

FakeApplyHost::FakeApplyHost(const tasks::download::DownloadClients& clients, runtime::Sleeper& sleeper)
    : stop_(std::make_shared<StopSignal>()), engine_(std::make_unique<Engine>(clients, sleeper)) {}

// Defined here because destroying `engine_` needs the complete `Engine` type.
FakeApplyHost::~FakeApplyHost() = default;

Done FakeApplyHost::ensure_not_running() {
  if (fail_ensure_not_running) return utils::fail(utils::OlvexError(*fail_ensure_not_running));
  return utils::ok;
}

// The first that applies decides: `fail_download`, then the scripted `download`, then the engine,
// then the error for having neither.
asio::awaitable<Done> FakeApplyHost::download_blob(net::DownloadParam param) {
  std::size_t count = 0;
  {
    // The lock ends with this block, before any `co_await`: the coroutine may resume on another
    // thread, which must not unlock the mutex.
    std::lock_guard lock(mutex_);
    calls_.downloads.push_back(param);
    // Read under the same lock as the push, so overlapping downloads get distinct numbers. With
    // `stop_at_download` at 2, only the second call matches.
    count = calls_.downloads.size();
  }
  // The stop does not end this download by itself; it goes on to its normal answer unless the
  // caller cancels it.
  if (stop_at_download && count == *stop_at_download) request_stop();
  if (fail_download) co_return utils::fail(utils::OlvexError(*fail_download));
  if (download) co_return co_await download(std::move(param));
  if (!engine_) co_return utils::fail(utils::OlvexError("no download configured"));
  // Passes a copy of `param`, since the original is moved into `run_download` below.
  tasks::PDownloadTask task =
      tasks::create_download_task_handle(engine_->host, engine_->next_id++, std::nullopt, tasks::DownloadParam(param));
  auto handle = std::make_shared<tasks::TaskHandleCell>(std::move(task.handle));
  auto done = co_await tasks::download::run_download(engine_->options, std::move(param), task.destination,
                                                     std::move(handle), std::nullopt);
  if (!done) co_return utils::fail(utils::OlvexError(done.error()));
  co_return utils::ok;
}

asio::awaitable<Done> FakeApplyHost::apply_loader_change(BaselineLoader target) {
  {
    std::lock_guard lock(mutex_);
    calls_.loader_changes.push_back(std::move(target));
  }
  if (fail_loader_change) co_return utils::fail(utils::OlvexError(*fail_loader_change));
  co_return utils::ok;
}

// Notes only the directory; the component pack is ignored.
asio::awaitable<Done> FakeApplyHost::apply_components(const StoredComponentPack&, std::filesystem::path components_dir) {
  {
    std::lock_guard lock(mutex_);
    calls_.components_dirs.push_back(std::move(components_dir));
  }
  if (fail_components) co_return utils::fail(utils::OlvexError(*fail_components));
  co_return utils::ok;
}

asio::awaitable<Done> FakeApplyHost::finish_client(std::string version_id) {
  {
    std::lock_guard lock(mutex_);
    calls_.finished_clients.push_back(std::move(version_id));
  }
  if (fail_finish_client) co_return utils::fail(utils::OlvexError(*fail_finish_client));
  co_return utils::ok;
}

void FakeApplyHost::report_progress(const JobProgress& progress) {
  std::lock_guard lock(mutex_);
  calls_.progress.push_back(progress);
}

bool FakeApplyHost::is_cancelled() { return stopped_.load(); }

namespace {

// Returns normally when the stop fires and throws `operation_aborted` when abandoned. Taking the
// pointer by value keeps the signal alive as long as the wait.
asio::awaitable<void> wait_for_stop(std::shared_ptr<FakeApplyHost::StopSignal> signal) {
  auto initiation = [signal](auto handler) {
    // Checking `fired` and parking happen under one lock, so a stop cannot slip in between and
    // leave the wait parked for good.
    std::unique_lock lock(signal->mutex);
    if (signal->fired) {
      lock.unlock();
      FakeApplyHost::StopSignal::Waiter(std::move(handler)).complete({});
      return;
    }
    const std::uint64_t key = signal->next++;
    // Set up before the handler is moved into the map. The weak pointer keeps the hook from
    // prolonging the signal's life.
    runtime::detail::on_cancel(handler, [weak = std::weak_ptr<FakeApplyHost::StopSignal>(signal), key] {
      if (auto s = weak.lock()) s->abandon(key);
    });
    signal->waiters.emplace(key, FakeApplyHost::StopSignal::Waiter(std::move(handler)));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(initiation,
                                                                                                  asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> FakeApplyHost::cancelled() {
  {
    std::lock_guard lock(mutex_);
    ++calls_.cancelled_waits;
  }
  co_await wait_for_stop(stop_);
  // Reached only when the stop ended the wait; an abandoned one throws or is destroyed before
  // this.
  ++delivered_;
}

asio::awaitable<Done> FakeApplyHost::before_apply() {
  {
    std::lock_guard lock(mutex_);
    ++calls_.before_apply;
  }
  // Runs without `mutex_` held, so the callback may call `calls()` or `request_stop()`. A stop
  // asked for here shows in the next `begin_commit`, not in this answer.
  if (on_before_apply) on_before_apply();
  if (fail_before_apply) co_return utils::fail(utils::OlvexError(*fail_before_apply));
  co_return utils::ok;
}

Done FakeApplyHost::begin_commit() {
  // Read once, so the noted value and the answer agree even if a stop arrives in between. A stop
  // wins over `fail_begin_commit`.
  const bool stopped = stopped_.load();
  {
    std::lock_guard lock(mutex_);
    ++calls_.begin_commit;
    calls_.stopped_at_begin_commit = stopped;
  }
  if (stopped) return utils::fail(utils::OlvexError(InstanceError::ModpackInstallInterrupted));
  if (fail_begin_commit) return utils::fail(utils::OlvexError(*fail_begin_commit));
  return utils::ok;
}

void FakeApplyHost::request_stop() {
  // Set before the waits are woken, so whoever returns from `cancelled()` already sees
  // `is_cancelled()` true.
  stopped_.store(true);
  stop_->fire();
}

std::size_t FakeApplyHost::stop_waiters() const { return stop_->parked(); }

FakeApplyHost::Calls FakeApplyHost::calls() const {
  // The copy is made under the lock, giving a consistent snapshot while other threads still add
  // calls.
  std::lock_guard lock(mutex_);
  return calls_;
}

// With 2 of 5 files and 10 of 50 bytes done, the text is the stage name followed by "2/5 10/50".
std::string progress_text(const JobProgress& progress) {
  return std::string(progress_stage_name(progress.stage)) + " " + std::to_string(progress.done) + "/" +
         std::to_string(progress.total) + " " + std::to_string(progress.bytes_done) + "/" +
         std::to_string(progress.bytes_total);
}

std::vector<std::string> progress_texts(const std::vector<JobProgress>& progress) {
  std::vector<std::string> out;
  for (const JobProgress& p : progress) out.push_back(progress_text(p));
  return out;
}

}  // namespace olvex::instance::modpack_update::apply::testing
