#include "launcher_update/update_download.hpp"

#include "launcher_config/managed_config.hpp"
#include "shell/app_handle.hpp"
#include "tasks/destination_guard.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::launcher_update {
namespace {

// Two attempts over the one or two sources; a broken transfer resumes from its part file.
constexpr std::uint64_t kMaxAttempts = 2;

}  // namespace

utils::Result<tasks::net::DownloadParam, utils::OlvexError> update_download_param(const VersionMetaInfo& offer,
                                                                                 const std::filesystem::path& cache_dir) {
  const utils::OlvexError fetch_error(utils::LauncherConfigError::FetchError);
  if (!launcher_config::is_plain_file_name(offer.file_name)) return utils::fail(fetch_error);
  auto primary = launcher_config::parse_https_url(offer.download_url);
  if (!primary) return utils::fail(fetch_error);
  tasks::net::DownloadParam param;
  if (auto fallback = launcher_config::parse_https_url(offer.fallback_download_url);
      fallback && fallback->text() != primary->text()) {
    param.transfer_options.fallback_sources.push_back(std::move(*fallback));
  }
  param.src = std::move(*primary);
  param.dest = cache_dir / offer.file_name;
  param.filename = offer.file_name;
  param.transfer_options.retry_policy = tasks::net::DownloadRetryPolicy::resumable(kMaxAttempts);
  return param;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_launcher_update(const shell::AppHandle& app,
                                                                                        VersionMetaInfo version) {
  if (version.version.empty() || version.version == kUpToDate) co_return utils::ok;
  auto config = launcher_config::get_launcher_config(app);
  if (!config) co_return utils::fail(std::move(config).error());
  auto param = update_download_param(version, config->download.cache.directory);
  if (!param) co_return utils::fail(std::move(param).error());
  // The name comes from the page: it may not take the place of a task descriptor there.
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  auto settings = monitor.host()->settings();
  if (!settings || !tasks::check_page_destination(*settings, param->dest)) {
    co_return utils::fail(utils::OlvexError(utils::LauncherConfigError::FetchError));
  }
  std::vector<tasks::PTaskParam> params;
  params.push_back(tasks::PTaskParam::of(tasks::DownloadParam(std::move(*param))));
  auto scheduling = tasks::schedule_progressive_task_group_fn(
      monitor, std::string(kUpdateGroupPrefix) + version.version, std::move(params), true);
  auto scheduled = co_await std::move(scheduling);
  if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
  co_return utils::ok;
}

}  // namespace olvex::launcher_update
