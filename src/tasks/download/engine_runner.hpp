#pragma once
// The download engine behind the task system's DownloadRunner: each download task becomes one
// operation that orders the download's candidate sources (the configured source priority and
// the source expansion), works out its attempt limit and runs the attempt loop, each attempt
// being one single transfer into the task's destination.
//
// Downloads to one destination run one after another (destination_turns.hpp).
//
// run_download_task starts nothing and cannot fail; the operation does its work when awaited
// and answers success or one error text. The priority is asked for when the operation starts,
// so a download run again later follows the configuration of that moment.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.hpp"
#include "tasks/download/download_request.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/path_text.hpp"

namespace olvex::utils::logging {
class Logger;
}

namespace olvex::tasks::download {

using SourcePriorityProvider = std::function<net::SourcePriority()>;

struct EngineOptions {
  EngineOptions(DownloadClients clients, SourcePriorityProvider priority, runtime::Sleeper& sleeper)
      : clients(std::move(clients)), priority(std::move(priority)), sleeper(&sleeper) {}

  DownloadClients clients;
  SourcePriorityProvider priority;
  // The pauses between attempts; must outlive every operation.
  runtime::Sleeper* sleeper;
  // Where the warnings go; the process-wide logger when null.
  utils::logging::Logger* logger = nullptr;
};

// One download, attempt loop and all; `handle` is the shared record the transfers report to.
DownloadOperation run_download(std::shared_ptr<const EngineOptions> engine, net::DownloadParam param,
                               utils::PathText destination, SharedTaskHandle handle,
                               std::optional<runtime::SpeedLimiter> limiter);
// The same on parameters shared with the task's record; without a destination the parameters'
// own `dest` is the file (a download whose destination needed no resolving keeps one copy).
DownloadOperation run_download(std::shared_ptr<const EngineOptions> engine,
                               std::shared_ptr<const net::DownloadParam> param,
                               std::optional<utils::PathText> destination, SharedTaskHandle handle,
                               std::optional<runtime::SpeedLimiter> limiter);

class EngineDownloadRunner final : public DownloadRunner {
 public:
  explicit EngineDownloadRunner(EngineOptions options)
      : engine_(std::make_shared<const EngineOptions>(std::move(options))) {}

  PreparedDownload run_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override;
  DeferredDownload defer_download_task(PDownloadTask task, std::optional<runtime::SpeedLimiter> limiter) override;
  boost::asio::awaitable<utils::Result<void, std::string>> sync_finished_files() override;

 private:
  std::shared_ptr<const EngineOptions> engine_;
};

}  // namespace olvex::tasks::download
