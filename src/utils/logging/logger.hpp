#pragma once
// The launcher's log facility: one process-wide logger, configured once by set-up, and the
// OLVEX_LOG_* macros every module writes through.
//
//   OLVEX_LOG_INFO("app_lib::core", "Loaded {} instances from {}", count, dir);
//
// A record that would not be written (below the INFO threshold, or dropped by the target
// filter) is rejected before its arguments are even evaluated.
//
// Outputs once configured, in this order: the page event "log://log" through the injected
// emitter, then the run's capped log file. Until configuration, WARN and ERROR records go to
// standard error as plain lines and everything else is discarded; standard error is never used
// again once the logger is configured.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/logging/capped_log_file.hpp"
#include "utils/logging/format.hpp"
#include "utils/logging/level.hpp"
#include "utils/logging/log_line.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils::logging {

inline constexpr std::string_view kLogEventName = "log://log";

// Delivers an event to every page: the event name and its JSON payload. The launcher's emitter
// hands the delivery to the asynchronous runtime and returns at once; it must not block.
using PageEmitter = std::function<void(std::string_view event, std::string payload_json)>;

// The time a line is stamped with; local_time_now unless a test fixes it.
using LineClock = std::function<CivilTime()>;

struct LoggerConfig {
  std::filesystem::path log_file;             // the run's file, created if missing
  std::uint64_t max_file_bytes = kMaxLogFileBytes;
  PageEmitter emit_page_event;                // may be empty: no page output
  LineClock clock;                            // empty: local_time_now
};

// {"message":<line>,"level":<page level>}
std::string log_event_payload(std::string_view line, Level level);

class Logger {
 public:
  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The process-wide logger behind the macros. Never destroyed, so code running in static
  // destructors may still log.
  static Logger& global() noexcept;

  // Opens the outputs. Succeeds once; a second call fails and changes nothing, since the
  // configuration is fixed for the life of the process.
  Result<void, OlvexError> configure(LoggerConfig config);
  bool configured() const noexcept { return state_.load(std::memory_order_acquire) != nullptr; }

  // Whether a record of this level and target would be written anywhere.
  bool enabled(Level level, std::string_view target) const noexcept;

  // Writes one record to every output. Never fails and never throws; a record logged from
  // inside an output (an emitter that logs) is dropped instead of recursing.
  void write(Level level, std::string_view target, std::string_view message) noexcept;

 private:
  struct State;
  std::atomic<State*> state_{nullptr};
  std::unique_ptr<State> owned_;
};

// The launcher's own settings, applied to the global logger: the run's file
// `launcher_log_dir`/`launcher_log_file_name()`.log capped at 40,000 bytes, and the page event.
Result<void, OlvexError> setup_launcher_logging(const std::filesystem::path& launcher_log_dir,
                                                PageEmitter emit_page_event);

}  // namespace olvex::utils::logging

// OLVEX_LOG_WITH(logger, level, target, "format {}", args...): the arguments are evaluated
// only when the record will be written.
#define OLVEX_LOG_WITH(logger, level, target, ...)                                        \
  do {                                                                                    \
    ::olvex::utils::logging::Logger& olvex_log_logger_ = (logger);                        \
    const ::olvex::utils::logging::Level olvex_log_level_ = (level);                      \
    const ::std::string_view olvex_log_target_ = (target);                                \
    if (olvex_log_logger_.enabled(olvex_log_level_, olvex_log_target_)) {                 \
      olvex_log_logger_.write(olvex_log_level_, olvex_log_target_,                        \
                              ::olvex::utils::logging::format(__VA_ARGS__));              \
    }                                                                                     \
  } while (0)

#define OLVEX_LOG(level, target, ...) \
  OLVEX_LOG_WITH(::olvex::utils::logging::Logger::global(), level, target, __VA_ARGS__)

#define OLVEX_LOG_ERROR(target, ...) \
  OLVEX_LOG(::olvex::utils::logging::Level::Error, target, __VA_ARGS__)
#define OLVEX_LOG_WARN(target, ...) \
  OLVEX_LOG(::olvex::utils::logging::Level::Warn, target, __VA_ARGS__)
#define OLVEX_LOG_INFO(target, ...) \
  OLVEX_LOG(::olvex::utils::logging::Level::Info, target, __VA_ARGS__)
#define OLVEX_LOG_DEBUG(target, ...) \
  OLVEX_LOG(::olvex::utils::logging::Level::Debug, target, __VA_ARGS__)
#define OLVEX_LOG_TRACE(target, ...) \
  OLVEX_LOG(::olvex::utils::logging::Level::Trace, target, __VA_ARGS__)
