#include "lib/background_tasks.hpp"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "account/auth_server_commands.hpp"
#include "account/helpers/vkelm/vkelm_publish_access.hpp"
#include "account/helpers/vkelm_presence/presence.hpp"
#include "account/local_auth_server.hpp"
#include "account/region_check.hpp"
#include "instance/modpack_publish/commands/publish_job_commands.hpp"
#include "launch/helpers/playtime_sync/playtime_sync.hpp"
#include "launcher_config/java/java_list.hpp"
#include "launcher_config/managed_config.hpp"
#include "lib/invoke_refresh.hpp"
#include "lib/settings/download_cache.hpp"
#include "lib/tray_popup.hpp"
#include "platform/app_paths.hpp"
#include "resource/helpers/mod_db/mod_database.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/location_probe.hpp"
#include "tasks/net/request.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/json/value.hpp"
#include "utils/logging/launcher_log_files.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"

namespace olvex::lib {
namespace {

constexpr std::string_view kLogTarget = "app_lib";
constexpr std::string_view kVersionPrefix = "OLVEX-";

// The tasks still running when the launcher ends are aborted then (abort_background_tasks).
struct RunningTasks {
  std::mutex mutex;
  std::vector<runtime::AbortHandle> handles;
};
RunningTasks& running_tasks() {
  static RunningTasks running;
  return running;
}
void remember(const runtime::JoinHandle<void>& handle) {
  RunningTasks& running = running_tasks();
  std::lock_guard lock(running.mutex);
  running.handles.push_back(handle.abort_handle());
}

void start_auth_server_refresh(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(account::refresh_auth_servers_at_startup(app)));
}

// Detached: nothing awaits, stops or restarts it, and the exit handling leaves it alone.
void start_local_auth_server(const shell::AppHandle& app, const StartupValues&) {
  auto* managed = app.try_state<account::ManagedLocalYggServerState>();
  if (managed == nullptr) return;
  auto state = managed->lock();
  if (!state) return;
  account::LocalYggServerState copy = **state;
  (void)app.runtime().spawn(account::local_yggdrasil_server_task(app.runtime(), std::move(copy)));
}

void start_region_probe(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(network_region_probe_task(app)));
}

// The first filling of the instance map, with the recovery of work an earlier run left cut off;
// until it ends every lookup by id misses. The publish jobs the platform was still processing
// are carried on after it, since their local finish looks their instance up.
boost::asio::awaitable<void> instance_refresh_task(shell::AppHandle app) {
  co_await background_instance_refresh(app);
  co_await instance::modpack_publish::commands::publish_recovery_task(
      std::move(app), account::helpers::vkelm::vkelm_publisher_access());
}

void start_instance_refresh(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(instance_refresh_task(app)));
}

void start_java_discovery(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(launcher_config::java::refresh_java_list(app)));
}

void start_download_cache_pruning(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(settings::prune_download_cache_task(app)));
}

void start_mod_database_load(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(resource::helpers::mod_db::load_mod_database(app)));
}

// The loop works on the monitor in the managed state; the handle it holds keeps that state
// alive until the loop's frame is gone, even when the application ends first.
boost::asio::awaitable<void> task_monitor_loop_task(shell::AppHandle app) {
  tasks::TaskMonitor& monitor = app.state<tasks::TaskMonitor>();
  co_await tasks::task_monitor_loop(monitor);
}

void start_task_monitor_loop(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(task_monitor_loop_task(app)));
}

void start_playtime_sync(const shell::AppHandle& app, const StartupValues&) {
  remember(app.runtime().spawn(launch::playtime_sync_background_task(app)));
}

// Friends coming online reach the user through the tray pop-up, which stands above the accounts.
void start_presence_heartbeat(const shell::AppHandle& app, const StartupValues&) {
  auto notify = [popup = app](const std::string& message) mutable { show_tray_popup(popup, "notification", message); };
  remember(app.runtime().spawn(account::helpers::vkelm_presence::presence_heartbeat_loop(app, std::move(notify))));
}

void start_usage_report(const shell::AppHandle&, const StartupValues& values) {
  // The one task on the runtime that the main thread entered rather than the shell's.
  remember(runtime::Runtime::global().spawn(
      usage_statistics_task(values.launcher_version, values.platform, values.exe_sha256)));
}

boost::asio::awaitable<void> purge_launcher_logs_task(shell::AppHandle app) {
  auto log_dir = app.paths().app_log_dir();
  if (!log_dir) co_return;
  auto job = [dir = std::move(*log_dir)] {
    utils::logging::purge_old_launcher_logs(dir, [] { return std::chrono::system_clock::now(); });
  };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

void start_log_purge(const shell::AppHandle& app, const StartupValues& values) {
  if (!values.auto_purge_launcher_logs) return;
  remember(app.runtime().spawn(purge_launcher_logs_task(app)));
}

// Rows left without a body wait for their subsystem.
constexpr BackgroundTask kTasks[] = {
    {"local authentication server", start_local_auth_server},
    {"network region probe", start_region_probe},
    // Keeps a server's stored entry when its refresh fails and merges by authUrl, so an add or
    // delete made meanwhile survives.
    {"authentication server refresh", start_auth_server_refresh},
    {"instance refresh and publish-job recovery", start_instance_refresh},
    {"Java discovery", start_java_discovery},
    {"download cache pruning", start_download_cache_pruning},
    {"built-in mod database", start_mod_database_load},
    {"task monitor loop", start_task_monitor_loop},
    {"play-time synchronisation", start_playtime_sync},
    {"presence heartbeat", start_presence_heartbeat},
    {"usage report", start_usage_report},
    {"launcher log pruning", start_log_purge},
};

}  // namespace

std::span<const BackgroundTask> background_tasks() { return kTasks; }

std::string skipped_background_task_line(std::string_view name) {
  return "Background task '" + std::string(name) + "' not started: not built yet";
}

void start_background_tasks(const shell::AppHandle& app, const StartupValues& values) {
  for (const BackgroundTask& task : background_tasks()) {
    if (task.start == nullptr) {
      OLVEX_LOG_INFO(kLogTarget, "{}", skipped_background_task_line(task.name));
      continue;
    }
    task.start(app, values);
  }
}

void abort_background_tasks() {
  std::vector<runtime::AbortHandle> handles;
  {
    RunningTasks& running = running_tasks();
    std::lock_guard lock(running.mutex);
    handles.swap(running.handles);
  }
  for (const runtime::AbortHandle& handle : handles) handle.abort();
  wait_until_finished(handles, std::chrono::seconds(2));
}

void wait_until_finished(const std::vector<runtime::AbortHandle>& handles, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (const runtime::AbortHandle& handle : handles) {
    while (!handle.is_finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

std::string global_trace_url() {
  return utils::addresses::endpoint_url(utils::addresses::endpoints().cloudflare_trace_global,
                                        utils::addresses::kTracePath);
}
std::string china_trace_url() {
  return utils::addresses::endpoint_url(utils::addresses::endpoints().cloudflare_trace_china,
                                        utils::addresses::kTracePath);
}
std::string statistics_url() {
  return utils::addresses::endpoint_url(utils::addresses::endpoints().corvil_statistics,
                                        utils::addresses::kStatisticsPath);
}

bool is_china_mainland(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  return account::is_china_mainland(first, second);
}

// The player commands answer with the probe's outcome; at start-up nobody waits for it.
boost::asio::awaitable<void> network_region_probe_task(shell::AppHandle app) {
  (void)co_await account::network_region_check(app);
}

std::string usage_report_version(std::string_view launcher_version) {
  if (launcher_version.starts_with(kVersionPrefix)) return std::string(launcher_version);
  return std::string(kVersionPrefix) + std::string(launcher_version);
}

std::string usage_report_body(std::string_view launcher_version, std::string_view platform,
                              std::string_view exe_sha256) {
  return json::to_compact_string(json::Value::object({
      {"version", json::Value(usage_report_version(launcher_version))},
      {"os", json::Value(std::string(platform))},
      {"exe_sha256", json::Value(std::string(exe_sha256))},
  }));
}

boost::asio::awaitable<void> usage_statistics_task(std::string launcher_version, std::string platform,
                                                   std::string exe_sha256) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto client = tasks::net::HttpClient::build(executor, tasks::net::ClientOptions{});
  if (!client) co_return;
  auto url = utils::url::Url::parse(statistics_url());
  if (!url) co_return;
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Content-Type", "application/json");
  request.body(usage_report_body(launcher_version, platform, exe_sha256));
  // Neither the answer nor a failure matters: the report is best effort and never retried.
  auto sent = co_await client->send(std::move(request));
  (void)sent;
}

}  // namespace olvex::lib
