#pragma once
// The background tasks that set-up starts at its end and forgets (for `olvex host`, the front
// door starts them once its session listens: shell/bridge/launch_mode.hpp): one table in their
// start order. A row without a body belongs to a subsystem that has not landed; it is named in
// the log instead. None of them answers the pages or set-up: their effects are managed state,
// files and log lines.

#include <chrono>
#include <optional>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lib/startup_values.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"

namespace olvex::lib {

using BackgroundStart = void (*)(const shell::AppHandle& app, const StartupValues& values);

struct BackgroundTask {
  std::string_view name;
  BackgroundStart start = nullptr;  // null: the subsystem is not built yet
};

std::span<const BackgroundTask> background_tasks();

// "Background task '<name>' not started: not built yet"
std::string skipped_background_task_line(std::string_view name);

// Starts the table's tasks in order, each detached with its own copy of the handle; the log
// pruning only when the configuration asks for it.
void start_background_tasks(const shell::AppHandle& app, const StartupValues& values);
// Aborts the started tasks that are still running, when the launcher ends, and waits (at most
// 2 s) for them to unwind: the task monitor loop never ends by itself, and a task that still
// holds the application when the process tears down its globals would free the application's
// state on a worker in the middle of that.
void abort_background_tasks();
// Waits until every task has ended, or the limit has passed.
void wait_until_finished(const std::vector<runtime::AbortHandle>& handles, std::chrono::milliseconds limit);

// Where the region probe and the usage report go: fixed paths on the origins of the endpoints
// table (utils/addresses/endpoints.hpp).
std::string global_trace_url();
std::string china_trace_url();
std::string statistics_url();

// Mainland China when either answer is exactly "CN".
bool is_china_mainland(const std::optional<std::string>& first, const std::optional<std::string>& second);

// The region probe of account/region_check.hpp, its outcome dropped.
boost::asio::awaitable<void> network_region_probe_task(shell::AppHandle app);

// "OLVEX-" in front of the version, unless it is there already.
std::string usage_report_version(std::string_view launcher_version);
// {"version", "os", "exe_sha256"} in that order, as compact JSON.
std::string usage_report_body(std::string_view launcher_version, std::string_view platform,
                              std::string_view exe_sha256);

// One POST of the body with a client of the defaults; the answer and any failure are dropped.
boost::asio::awaitable<void> usage_statistics_task(std::string launcher_version, std::string platform,
                                                   std::string exe_sha256);

}  // namespace olvex::lib
