#include "tasks/download/engine_runner.hpp"

#include "tasks/download/attempt_loop.hpp"
#include "tasks/download/transfer.hpp"
#include "tasks/net/source_expansion.hpp"

namespace olvex::tasks::download {
namespace {

namespace asio = boost::asio;

// One attempt: the transfer, and the record's `current` back to 0 when its verdict says the
// bytes so far no longer count.
asio::awaitable<AttemptResult<void>> attempt_block(TransferInput input) {
  SharedTaskHandle record = input.record;
  auto outcome = co_await download_transfer(std::move(input));
  if (!outcome && outcome.error().reset_progress) record->write([](PTaskHandle& h) { h.desc.current = 0; });
  co_return outcome;
}

}  // namespace

DownloadOperation run_download(std::shared_ptr<const EngineOptions> engine, net::DownloadParam param,
                               std::filesystem::path destination, SharedTaskHandle handle,
                               std::optional<runtime::SpeedLimiter> limiter) {
  const net::SourcePriority priority = engine->priority ? engine->priority() : net::fallback_source_priority();
  std::vector<utils::url::Url> candidates = net::expand_download_sources(param, priority);
  const std::uint64_t limit = attempt_limit(param.transfer_options.retry_policy, candidates.size());
  AttemptOperation attempt = [engine, param, destination, handle, limiter](utils::url::Url source) {
    TransferInput input{std::move(source), param, engine->clients, limiter, destination, handle, engine->logger};
    return attempt_block(std::move(input));
  };
  co_return co_await download_attempt_loop(std::move(candidates), limit, std::move(attempt), *engine->sleeper,
                                          engine->logger);
}

PreparedDownload EngineDownloadRunner::run_download_task(PDownloadTask task,
                                                         std::optional<runtime::SpeedLimiter> limiter) {
  SharedTaskHandle handle = std::make_shared<TaskHandleCell>(std::move(task.handle));
  return PreparedDownload{handle, run_download(engine_, std::move(task.param.engine()), std::move(task.destination),
                                               handle, std::move(limiter))};
}

}  // namespace olvex::tasks::download
