/*
 * Installs a Java runtime by scheduling its files as one task group, then applies links and
 * executable marks after that group has ended. download_mojang_java goes from runtime list to
 * manifest to file set to group, and a failure in any of these steps ends the command with an
 * error. The finishing work has two routes: a watcher coroutine in this process, and a record in
 * the runtime folder that the group completion action reads. Both do the same work and then remove
 * the record, so each has to cope with the other having been there first.
 */
#include "launch/java/runtime_download.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "instance/version/download_plan.hpp"
#include "launcher_config/launcher_config.hpp"
#include "platform/app_paths.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_handle.hpp"
#include "tasks/net/configured_sources.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/group_completion.hpp"
#include "tasks/net/request.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/atomic_file.hpp"
#include "utils/logging/logger.hpp"
#include "utils/path_guard.hpp"
#include "utils/path_helpers.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch::java {
namespace {

namespace net = tasks::net;

// How often the end of a runtime's download group is looked for.
constexpr std::chrono::seconds kGroupPoll{1};
constexpr std::string_view kLogTarget = "app_lib::launch::java";

// Purely lexical, with forward slashes. A path outside `root` comes out starting with "..", which
// read_pending_finish relies on.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root) {
  return path.lexically_relative(root).generic_string();
}

// Paths are stored relative to the runtime folder so that they can be joined and checked again on
// reading. Link targets are stored as given, because they are relative to the link's own folder
// and not to the runtime folder.
std::string pending_finish_text(const std::string& group, const RuntimeFiles& files, const std::filesystem::path& dir) {
  json::Value::Array links;
  for (const RuntimeLink& link : files.links) {
    links.push_back(json::Value::object({{"path", json::Value(relative_text(link.path, dir))}, {"target", json::Value(link.target)}}));
  }
  json::Value::Array executables;
  for (const std::filesystem::path& path : files.executables) executables.push_back(json::Value(relative_text(path, dir)));
  return json::to_compact_string(json::Value::object({{"group", json::Value(group)},
                                                      {"links", json::Value(std::move(links))},
                                                      {"executables", json::Value(std::move(executables))}}));
}

// The record read back; paths that would leave the folder are dropped, as the manifest's were.
std::optional<std::pair<std::string, RuntimeFiles>> read_pending_finish(const std::filesystem::path& dir) {
  // No readable file, no JSON object or no group name all count as having no record. A malformed
  // link or executable further down costs only that one item.
  auto text = utils::read_text_file(dir / kPendingFinishFile);
  if (!text) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* group = parsed->find("group");
  if (group == nullptr || !group->is_string()) return std::nullopt;
  RuntimeFiles files;
  if (const json::Value* links = parsed->find("links"); links != nullptr && links->is_array()) {
    for (const json::Value& link : links->as_array()) {
      const json::Value* path = link.find("path");
      const json::Value* target = link.find("target");
      if (path == nullptr || target == nullptr || !path->is_string() || !target->is_string()) continue;
      auto joined = utils::join_under_root(dir, path->as_string());
      if (!joined) continue;
      // The target was checked against the folder when the manifest was read; check again.
      const std::filesystem::path resolved = (joined->parent_path() / target->as_string()).lexically_normal();
      // For a link at bin/java, the target ../lib/java resolves to lib/java and is kept, while
      // ../../java resolves to ../java and is dropped.
      if (relative_text(resolved, dir.lexically_normal()).starts_with("..")) continue;
      files.links.push_back({std::move(*joined), target->as_string()});
    }
  }
  if (const json::Value* executables = parsed->find("executables"); executables != nullptr && executables->is_array()) {
    for (const json::Value& path : executables->as_array()) {
      if (!path.is_string()) continue;
      if (auto joined = utils::join_under_root(dir, path.as_string())) files.executables.push_back(std::move(*joined));
    }
  }
  return std::pair{group->as_string(), std::move(files)};
}

std::optional<std::string> version_of_group(std::string_view group) {
  if (!group.starts_with(kRuntimeGroupPrefix)) return std::nullopt;
  group.remove_prefix(kRuntimeGroupPrefix.size());
  // Takes off the time suffix: "mojang-java?21@1700" gives "21". Searching from the end leaves an
  // earlier '@' in the version alone.
  const std::size_t at = group.rfind('@');
  if (at != std::string_view::npos) group = group.substr(0, at);
  // The result becomes part of a folder path, so separators, NUL and dot names are refused. The
  // explicit length 3 is needed because a plain literal would end at the NUL.
  if (group.empty() || group.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || group == ".." ||
      group == ".") {
    return std::nullopt;
  }
  return std::string(group);
}

// Gone (cancelled) or finished either way.
bool group_has_ended(tasks::TaskMonitor& monitor, const std::string& name) {
  // Held for the lookup and the status read only; it is released on return, before the caller
  // sleeps.
  std::shared_lock lock(monitor.groups->mutex);
  auto it = monitor.groups->groups.find(name);
  return it == monitor.groups->groups.end() || tasks::is_finished(it->second.status);
}

// Links and executable marks wait for the downloads, so that no download is written through a
// link the manifest asked for, and the files they concern are in place.
boost::asio::awaitable<void> finish_when_group_ends(shell::AppHandle app, std::string group, RuntimeFiles files,
                                                   std::filesystem::path pending) {
  // The parameters are taken by value because this coroutine runs on after the command that
  // spawned it has answered.
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  while (!group_has_ended(monitor, group)) {
    auto pause = monitor.host()->sleeper().sleep(kGroupPoll);
    co_await std::move(pause);
  }
  // Idempotent: the completion action may have done it already.
  auto job = [files = std::move(files), pending = std::move(pending)] {
    // The record is removed last, so a process that dies midway leaves it for a later completion
    // of the group.
    finish_runtime_files(files);
    std::error_code ignored;
    std::filesystem::remove(pending, ignored);
  };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace

boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_list(net::HttpClient client,
                                                                                       net::SourcePriority order) {
  for (const net::SourceType source : order) {
    auto address = net::get_download_api(source, net::ResourceType::JavaRuntimeList);
    // A source without an address for the list, a failed request, an unreadable body and a body
    // that is not JSON are treated alike: the next source is asked, and the reason is not kept.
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
  // Also the answer when `order` is empty.
  co_return utils::fail(std::string(kRuntimeListUnavailable));
}

boost::asio::awaitable<utils::Result<json::Value, std::string>> fetch_java_runtime_manifest(net::HttpClient client,
                                                                                           std::string url) {
  // There is a single address and no other source to turn to, so unlike in the list fetch each
  // failure is returned with its own text.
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
  // Only the component depends on this mapping; the folder and the group name below carry the
  // version exactly as it was passed in.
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
  // Staying under the application data folder would not be enough: version "a/../../x" makes
  // "runtime/java-a/../../x", which is "x" beside "runtime". Without a separator the version can
  // only extend the "java-" name, so even ".." is harmless as "java-..". The length 2 keeps the
  // NUL in the searched set.
  if (version.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    co_return utils::fail(utils::OlvexError(utils::PathGuardError{utils::PathFault::separator, folder, {}}));
  }
  auto runtime_dir = utils::resolve_app_data_subpath(app.paths(), folder);
  if (!runtime_dir) co_return utils::fail(utils::OlvexError(std::move(runtime_dir).error()));

  auto files = runtime_files_from_manifest(*manifest, *runtime_dir);
  if (!files) co_return utils::fail(utils::OlvexError(std::move(files).error()));
  // Every download is converted before the group is scheduled, so one that cannot be converted
  // fails the command with no download started.
  std::vector<tasks::PTaskParam> params;
  params.reserve(files->downloads.size());
  for (const net::DownloadParam& download : files->downloads) {
    auto param = instance::version::to_task_param(download);
    if (!param) co_return utils::fail(utils::OlvexError(std::move(param).error()));
    params.push_back(std::move(param).value());
  }

  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  // The name passed here lacks the time suffix. From here on scheduled->task_group is used,
  // because both the group lookup and the record check compare the full name.
  auto scheduled = co_await tasks::schedule_progressive_task_group_fn(monitor, std::string(kRuntimeGroupPrefix) + version,
                                                                      std::move(params), true);
  if (!scheduled) co_return utils::fail(utils::OlvexError(std::move(scheduled).error()));
  // Written once the group's name is known; should the group complete first, the watcher below
  // still finishes the runtime in this run.
  const std::filesystem::path pending = *runtime_dir / kPendingFinishFile;
  // Failing to keep the record does not fail the command, since the watcher holds its own copy of
  // the work. What is lost then is the finish by a later run.
  if (auto made = utils::create_dir_all(*runtime_dir); made) {
    auto kept = utils::write_file_atomically(pending, pending_finish_text(scheduled->task_group, *files, *runtime_dir));
    if (!kept) OLVEX_LOG_WARN(kLogTarget, "Failed to keep the finish of {}: {}", pending.string(), kept.error().to_string());
  }
  (void)app.runtime().spawn(finish_when_group_ends(app, scheduled->task_group, std::move(files).value(), pending));
  co_return utils::ok;
}

void finish_pending_runtime(const std::string& group, const std::filesystem::path& app_data_dir) {
  const auto version = version_of_group(group);
  // With an empty data folder the path below would be relative to the working directory.
  if (!version || app_data_dir.empty()) return;
  const std::filesystem::path dir = app_data_dir / (std::string(kRuntimeFolderPrefix) + *version);
  auto pending = read_pending_finish(dir);
  // Downloading the same version again replaces the record. If it names "mojang-java?21@200", the
  // completion of "mojang-java?21@100" must neither apply nor remove it.
  if (!pending || pending->first != group) return;
  // Same order as in the watcher: apply first, then drop the record.
  finish_runtime_files(pending->second);
  std::error_code ignored;
  std::filesystem::remove(dir / kPendingFinishFile, ignored);
}

void register_runtime_finish_action() {
  // The data folder comes from the settings handed over with the completed group, so the callback
  // captures nothing and works without any download command having run.
  tasks::on_group_completed(std::string(kRuntimeGroupPrefix), [](const std::string& group, const tasks::TaskSettings& settings) {
    finish_pending_runtime(group, settings.app_data_dir);
  });
}

}  // namespace olvex::launch::java
