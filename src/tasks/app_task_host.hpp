#pragma once
// The task system's host in the running launcher: events through the shell to the main window,
// settings from the managed launcher configuration, real time. It holds the application weakly,
// since the monitor that holds it lives inside the application's managed state.
//
// Set-up builds the monitor once, after the configuration is registered, and starts its loop
// among the background tasks:
//
//   tasks::manage_task_monitor(app, download_engine_runner);
//   tasks::start_task_monitor_loop(app);

#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "tasks/download_runner.hpp"
#include "tasks/task_host.hpp"

namespace olvex::tasks {

// The shell's rule for event names: letters, digits, "-", "/", ":" and "_" only.
bool is_valid_event_name(std::string_view name) noexcept;

class AppTaskHost final : public TaskHost {
 public:
  explicit AppTaskHost(const shell::AppHandle& app) : app_(app) {}

  utils::Result<void, std::string> emit_to_main(std::string_view event, json::Value payload) override;
  utils::Result<void, std::string> emit_json_to_main(std::string_view event, std::string payload_json) override;
  utils::Result<TaskSettings, std::string> settings() override;
  const runtime::Clock& clock() override;
  runtime::Sleeper& sleeper() override;
  std::uint64_t unix_time_ms() override;

 private:
  shell::WeakAppHandle app_;
};

// Builds the monitor from the current configuration and registers it in the managed state,
// where it stays for the whole run. False when one was registered already.
bool manage_task_monitor(const shell::AppHandle& app, std::shared_ptr<DownloadRunner> runner);
// Spawns the monitor loop on the application's runtime and forgets its handle.
void start_task_monitor_loop(const shell::AppHandle& app);

}  // namespace olvex::tasks
