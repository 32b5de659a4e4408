#include "launch/java/runtime_download.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "instance/version/download_plan.hpp"
#include "launcher_config/launcher_config.hpp"
#include "platform/app_paths.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/path_guard.hpp"
#include "utils/path_helpers.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch::java {
namespace {

namespace net = tasks::net;

// How often the end of a runtime's download group is looked for.
constexpr std::chrono::seconds kGroupPoll{1};

// Gone (cancelled) or finished either way.
bool group_has_ended(tasks::TaskMonitor& monitor, const std::string& name) {
  std::shared_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(name);
  return it == monitor.groups->groups.end() || tasks::is_finished(it->second.status);
}

// Links and executable marks wait for the downloads, so that no download is written through a
// link the manifest asked for, and the files they concern are in place.
boost::asio::awaitable<void> finish_when_group_ends(shell::AppHandle app, std::string group, RuntimeFiles files) {
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  while (!group_has_ended(monitor, group)) {
    auto pause = monitor.host()->sleeper().sleep(kGroupPoll);
    co_await std::move(pause);
  }
  finish_runtime_files(files);
}

}  // namespace

boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_list(net::HttpClient client,
                                                                                       net::SourcePriority order) {
  for (const net::SourceType source : order) {
    auto address = net::get_download_api(source, net::ResourceType::JavaRuntimeList);
    if (!address) continue;
    net::Request request = net::Request::get(std::move(address).value());
    auto response = co_await client.send(std::move(request));
    if (!response) continue;
    auto body = co_await response->read_all(net::kJsonBodyLimit);
    if (!body) continue;
    auto list = json::parse(*body);
    if (!list) continue;
    co_return std::move(list).value();
  }
  co_return utils::fail(std::string(kRuntimeListUnavailable));
}

boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_manifest(net::HttpClient client,
                                                                                           std::string url) {
  auto address = utils::url::Url::parse(url);
  if (!address) {
    co_return utils::fail(net::HttpError::make(net::HttpErrorKind::Builder, url, olvex_message(address.error())).to_string());
  }
  net::Request request = net::Request::get(std::move(address).value());
  auto response = co_await client.send(std::move(request));
  if (!response) co_return utils::fail(response.error().to_string());
  auto body = co_await response->read_all(net::kJsonBodyLimit);
  if (!body) co_return utils::fail(body.error().to_string());
  auto manifest = json::parse(*body);
  if (!manifest) {
    co_return utils::fail(
        net::HttpError::make(net::HttpErrorKind::Decode, response->url().text(), manifest.error().to_string()).to_string());
  }
  co_return std::move(manifest).value();
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_mojang_java(shell::AppHandle app,
                                                                                   std::string version) {
  auto config = launcher_config::get_launcher_config(app.state<launcher_config::ManagedLauncherConfig>());
  if (!config) co_return utils::fail(std::move(config).error());
  const std::string platform_key(java_runtime_platform_key(config->basic_info.os_type, config->basic_info.arch));
  const std::string component(java_runtime_component(version));
  net::SourcePriority order = net::source_priority_from_config(*config);
  net::HttpClient client = app.state<net::HttpClient>();

  auto list = co_await fetch_java_runtime_list(client, std::move(order));
  if (!list) co_return utils::fail(utils::OlvexError(std::move(list).error()));
  auto manifest_url = java_runtime_manifest_url(*list, platform_key, component);
  if (!manifest_url) co_return utils::fail(utils::OlvexError(kManifestUrlMissing));
  auto manifest = co_await fetch_java_runtime_manifest(client, std::move(*manifest_url));
  if (!manifest) co_return utils::fail(utils::OlvexError(std::move(manifest).error()));

  // The version comes from the page: it must not lead the folder anywhere but into "runtime".
  const std::string folder = std::string(kRuntimeFolderPrefix) + version;
  if (version.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    co_return utils::fail(utils::OlvexError(utils::PathGuardError{utils::PathFault::separator, folder, {}}));
  }
  auto runtime_dir = utils::resolve_app_data_subpath(app.paths(), folder);
  if (!runtime_dir) co_return utils::fail(utils::OlvexError(std::move(runtime_dir).error()));

  auto files = runtime_files_from_manifest(*manifest, *runtime_dir);
  if (!files) co_return utils::fail(utils::OlvexError(std::move(files).error()));
  std::vector<tasks::PTaskParam> params;
  params.reserve(files->downloads.size());
  for (const net::DownloadParam& download : files->downloads) {
    auto param = instance::version::to_task_param(download);
    if (!param) co_return utils::fail(utils::OlvexError(std::move(param).error()));
    params.push_back(std::move(param).value());
  }

  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  auto scheduled = co_await tasks::schedule_progressive_task_group_fn(monitor, std::string(kRuntimeGroupPrefix) + version,
                                                                      std::move(params), true);
  if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
  (void)app.runtime().spawn(finish_when_group_ends(app, scheduled->task_group, std::move(files).value()));
  co_return utils::ok;
}

}  // namespace olvex::launch::java
