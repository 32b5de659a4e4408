#pragma once
// Where the launcher's log files live, what the current run's file is called, and the
// start-up task that deletes the files of runs older than 30 days.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::logging {

class Logger;

// "launcher_log_" and the Unix seconds at the moment of the first call in this process. The
// value never changes afterwards, and concurrent first calls agree on it.
const std::string& launcher_log_file_name();

// "launcher_log_<unix_seconds>"; negative readings (a clock before 1970) count as 0.
std::string launcher_log_file_name_at(std::int64_t unix_seconds);

// `launcher_log_dir` / (launcher_log_file_name() + ".log").
std::filesystem::path launcher_log_file_path(const std::filesystem::path& launcher_log_dir);

// The folder "launcher" in the application's log directory, created with any missing parents.
Result<std::filesystem::path, IoError> get_launcher_log_dir(
    const std::filesystem::path& app_log_dir);

// The run start time a launcher log file's name carries: the digits of a name matching
// ^launcher_log_(\d+)\.log$ exactly (case-sensitive), when they fit 64 bits unsigned.
std::optional<std::uint64_t> launcher_log_timestamp(std::string_view file_name);

inline constexpr std::uint64_t kLauncherLogMaxAgeSeconds = 30 * 86'400;

// Files whose timestamp is strictly less than this are old: now - 30 days, or 0 when the
// clock reads before 1970 or the subtraction would go below zero.
std::uint64_t launcher_log_cutoff(std::chrono::system_clock::time_point now);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// One pass over the launcher log directory (created when missing): deletes every launcher log
// file whose name says it is older than 30 days by `now`. The age comes only from the name,
// never from file-system dates; subfolders are not entered. A file that cannot be deleted
// gives the WARN record "Failed to remove <path>: <system error>" on `logger` (target
// app_lib::utils::logging) and the pass goes on. Blocking: run it on the blocking pool.
void purge_old_launcher_logs(const std::filesystem::path& app_log_dir, const WallClock& now,
                             Logger& logger);
// The same, reporting to the global logger.
void purge_old_launcher_logs(const std::filesystem::path& app_log_dir, const WallClock& now);

}  // namespace olvex::utils::logging
