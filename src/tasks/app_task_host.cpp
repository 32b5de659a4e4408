/*
 * Lets the task system reach the application through a weak handle. Both emit methods pass through
 * emit_checked, and settings() locks the handle itself, so a call made after the application has
 * gone gives an error text instead of touching it. manage_task_monitor has to register the monitor
 * before start_task_monitor_loop looks it up.
 */
#include "tasks/app_task_host.hpp"

#include <chrono>

#include "launcher_config/managed_config.hpp"
#include "platform/app_paths.hpp"
#include "runtime/runtime.hpp"
#include "tasks/monitor_loop.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::tasks {

// An empty name is refused. "task:update/7" passes, while "task.update" fails at the dot.
bool is_valid_event_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  for (const char c : name) {
    // Plain char may be signed, which would make a byte such as 0xC3 negative and miss the test
    // against 0x80.
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of non-ASCII characters: letters of other scripts are allowed.
    if (byte >= 0x80) continue;
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    if (alnum || c == '-' || c == '/' || c == ':' || c == '_') continue;
    return false;
  }
  return true;
}

namespace {

// Emits through the application when the shell takes the event's name and the application is
// still there; otherwise answers why not.
template <class Emit>
utils::Result<void, std::string> emit_checked(const shell::WeakAppHandle& weak, std::string_view event, Emit emit) {
  if (!is_valid_event_name(event)) {
    return utils::fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(event));
  }
  // The locked handle lives until the return, so the application stays alive while `emit` runs.
  auto app = weak.lock();
  if (!app) return utils::fail(std::string("the application has gone"));
  emit(*app);
  return utils::ok;
}

}  // namespace

utils::Result<void, std::string> AppTaskHost::emit_to_main(std::string_view event, json::Value payload) {
  // The lambda runs at most once, and before emit_checked returns, so its reference captures stay
  // valid and the payload can be moved out.
  return emit_checked(app_, event, [&](const shell::AppHandle& app) {
    app.emit_to(kMainWindowLabel, event, std::move(payload));
  });
}

utils::Result<void, std::string> AppTaskHost::emit_json_to_main(std::string_view event, std::string payload_json) {
  return emit_checked(app_, event, [&](const shell::AppHandle& app) {
    app.emit_json_to(kMainWindowLabel, event, std::move(payload_json));
  });
}

utils::Result<TaskSettings, std::string> AppTaskHost::settings() {
  auto app = app_.lock();
  if (!app) return utils::fail(std::string("the application has gone"));
  auto config = launcher_config::get_launcher_config(*app);
  if (!config) return utils::fail(config.error().message);
  TaskSettings settings;
  settings.download_cache_dir = config->download.cache.directory;
  const auto& transmission = config->download.transmission;
  // Filled by position: the order here must match what TransmissionSettings expects.
  settings.transmission = TransmissionSettings{transmission.auto_concurrent, transmission.concurrent_count,
                                               transmission.enable_speed_limit, transmission.speed_limit_value};
  for (const auto& dir : config->local_game_directories) settings.game_directories.push_back(dir.dir);
  // Without a data folder app_data_dir keeps its default and the call still succeeds.
  if (auto data = app->paths().app_data_dir()) settings.app_data_dir = *data;
  return settings;
}

const runtime::Clock& AppTaskHost::clock() { return runtime::real_clock(); }
runtime::Sleeper& AppTaskHost::sleeper() { return runtime::real_sleeper(); }

std::uint64_t AppTaskHost::unix_time_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

bool manage_task_monitor(const shell::AppHandle& app, std::shared_ptr<DownloadRunner> runner) {
  return app.managed().emplace<TaskMonitor>(std::make_shared<AppTaskHost>(app), std::move(runner), app.runtime());
}

void start_task_monitor_loop(const shell::AppHandle& app) {
  // The spawned loop goes on working with this monitor after the function returns, so the monitor
  // must stay in the managed state for as long as the loop runs.
  TaskMonitor& monitor = app.state<TaskMonitor>();
  (void)app.runtime().spawn(task_monitor_loop(monitor));
}

}  // namespace olvex::tasks
