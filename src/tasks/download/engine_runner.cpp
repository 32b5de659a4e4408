#include "tasks/download/engine_runner.hpp"

#include "runtime/blocking_pool.hpp"
#include "tasks/download/attempt_loop.hpp"
#include "tasks/download/destination_turns.hpp"
#include "tasks/download/part_validator.hpp"
#include "tasks/download/unsynced_files.hpp"
#include "tasks/download/transfer.hpp"
#include "tasks/net/source_expansion.hpp"

namespace olvex::tasks::download {
namespace {

namespace asio = boost::asio;

// The partial file's version no longer counts once its bytes do not.
asio::awaitable<void> forget_validator(utils::PathText destination) {
  auto job = [destination = std::move(destination)] { remove_part_validator(destination); };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

// One attempt: the transfer, and the record's `current` back to 0 when its verdict says the
// bytes so far no longer count.
asio::awaitable<AttemptResult<void>> attempt_block(TransferInput input) {
  SharedTaskHandle record = input.record;
  const utils::PathText destination = input.destination;
  auto outcome = co_await download_transfer(std::move(input));
  const bool reset = !outcome && outcome.error().reset_progress;
  if (reset) record->write([](PTaskHandle& h) { h.desc.current = 0; });
  if (reset) co_await forget_validator(destination);
  co_return outcome;
}

}  // namespace

DownloadOperation run_download(std::shared_ptr<const EngineOptions> engine, net::DownloadParam param,
                               utils::PathText destination, SharedTaskHandle handle,
                               std::optional<runtime::SpeedLimiter> limiter) {
  return run_download(std::move(engine), std::make_shared<const net::DownloadParam>(std::move(param)),
                      std::optional<utils::PathText>(std::move(destination)), std::move(handle),
                      std::move(limiter));
}

DownloadOperation run_download(std::shared_ptr<const EngineOptions> engine,
                               std::shared_ptr<const net::DownloadParam> param,
                               std::optional<utils::PathText> destination, SharedTaskHandle handle,
                               std::optional<runtime::SpeedLimiter> limiter) {
  // The sources and what the attempts share are made here, when the download starts: a queued
  // download holds its arguments and nothing else.
  if (!destination) destination = param->dest;
  const net::SourcePriority priority = engine->priority ? engine->priority() : net::fallback_source_priority();
  std::vector<utils::url::Url> candidates = net::expand_download_sources(*param, priority);
  const std::uint64_t limit = attempt_limit(param->transfer_options.retry_policy, candidates.size());
  const DestinationTurn turn = co_await take_destination_turn(*destination);
  AttemptOperation attempt = [engine, param, destination = std::move(*destination), handle,
                              limiter](utils::url::Url source) {
    TransferInput input{std::move(source), param, engine->clients, limiter, destination, handle, engine->logger};
    return attempt_block(std::move(input));
  };
  const bool signed_addresses = param->signed_address;
  co_return co_await download_attempt_loop(std::move(candidates), limit, std::move(attempt), *engine->sleeper,
                                          engine->logger, signed_addresses);
}

PreparedDownload EngineDownloadRunner::run_download_task(PDownloadTask task,
                                                         std::optional<runtime::SpeedLimiter> limiter) {
  DeferredDownload deferred = defer_download_task(std::move(task), std::move(limiter));
  return PreparedDownload{std::move(deferred.handle), deferred.operation()};
}

DeferredDownload EngineDownloadRunner::defer_download_task(PDownloadTask task,
                                                           std::optional<runtime::SpeedLimiter> limiter) {
  SharedTaskHandle handle = std::make_shared<TaskHandleCell>(std::move(task.handle));
  // The run reads the parameters that the task's record holds (they are the same unless a secret
  // header was masked in the record), and the destination only where resolving changed it.
  std::shared_ptr<const net::DownloadParam> param = task.param.shared();
  std::optional<utils::PathText> destination;
  if (task.destination.native() != param->dest.native()) destination = std::move(task.destination);
  // Until it is called this holds the arguments alone, not the frame of a download. Called once,
  // it hands them over.
  auto operation = [engine = engine_, param = std::move(param), destination = std::move(destination), handle,
                    limiter = std::move(limiter)]() mutable {
    return run_download(std::move(engine), std::move(param), std::move(destination), std::move(handle),
                        std::move(limiter));
  };
  return DeferredDownload{std::move(handle), std::move(operation)};
}

asio::awaitable<utils::Result<void, std::string>> EngineDownloadRunner::sync_finished_files() {
  auto job = [] { return sync_unsynced_files(); };
  auto done = co_await runtime::run_blocking(std::move(job));
  if (!done) co_return utils::fail(done.error().to_string());
  co_return utils::ok;
}

}  // namespace olvex::tasks::download
