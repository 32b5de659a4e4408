/*
 * Takes a record from a log call to its outputs. Until configure publishes a State, write falls
 * back to standard error; afterwards it builds one line, hands it to the page emitter as JSON and
 * appends it to the file. A mutex serialises configure, while writers reach the State through an
 * atomic pointer without locking.
 */
#include "utils/logging/logger.hpp"

#include <mutex>
#include <utility>

#include <unistd.h>

#include "utils/json_escape.hpp"
#include "utils/logging/launcher_log_files.hpp"

namespace olvex::utils::logging {

// Filled before it is published and not replaced afterwards, which lets writers use it without a
// lock. Several threads may therefore call the emitter and the clock at the same time.
struct Logger::State {
  std::unique_ptr<CappedLogFile> file;
  PageEmitter emit_page_event;
  LineClock clock;
};

namespace {

// Set while this thread is inside an output, so an output that logs cannot recurse.
thread_local bool t_inside_output = false;

// Clears the flag on return and on exceptions alike. Resetting to false rather than to the former
// value is enough, because write returns before making a guard when the flag is already set.
struct OutputGuard {
  OutputGuard() { t_inside_output = true; }
  ~OutputGuard() { t_inside_output = false; }
};

// A write may take only part of the piece, so the loop sends the remainder; on an error the rest
// is dropped.
void write_stderr(std::string_view piece) {
  while (!piece.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, piece.data(), piece.size());
    if (n <= 0) return;
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string log_event_payload(std::string_view line, Level level) {
  std::string payload = "{\"message\":";
  append_json_string(payload, line);
  payload += ",\"level\":";
  // One character suffices because page levels run from 1 to 5: ERROR gives '5'.
  payload += static_cast<char>('0' + page_level(level));
  payload += '}';
  return payload;
}

Logger::Logger() = default;
Logger::~Logger() = default;

Logger& Logger::global() noexcept {
  static Logger* const instance = new Logger();
  return *instance;
}

Result<void, OlvexError> Logger::configure(LoggerConfig config) {
  static std::mutex configure_mutex;
  std::lock_guard lock(configure_mutex);
  if (configured()) return fail(OlvexError("the logger is already configured"));
  // Nothing is published until the store below, so a failed open leaves the logger unconfigured
  // and configure may be called again.
  OLVEX_TRY(auto file, CappedLogFile::open(config.log_file, config.max_file_bytes));
  auto state = std::make_unique<State>();
  state->file = std::move(file);
  state->emit_page_event = std::move(config.emit_page_event);
  state->clock = config.clock ? std::move(config.clock) : LineClock(&local_time_now);
  owned_ = std::move(state);
  // Pairs with the acquire loads: a thread that sees the pointer also sees the filled State behind
  // it.
  state_.store(owned_.get(), std::memory_order_release);
  return ok;
}

bool Logger::enabled(Level level, std::string_view target) const noexcept {
  if (!configured()) return at_least(level, Level::Warn);
  return record_passes(RecordMeta{level, target});
}

void Logger::write(Level level, std::string_view target, std::string_view message) noexcept {
  // The level and target are tested again for callers that do not come through the macros.
  if (t_inside_output || !enabled(level, target)) return;
  OutputGuard guard;
  try {
    State* state = state_.load(std::memory_order_acquire);
    const Record record{level, target, message};
    if (state == nullptr) {
      write_stderr(format_log_line(record, local_time_now()) + '\n');
      return;
    }
    std::string line = format_log_line(record, state->clock());
    if (state->emit_page_event) state->emit_page_event(kLogEventName, log_event_payload(line, level));
    // Added only after the page event, whose payload carries the line without its line feed.
    line.push_back('\n');
    state->file->append(line);
  } catch (...) {
    // Logging never fails its caller; a record that cannot be written is lost.
  }
}

Result<void, OlvexError> setup_launcher_logging(const std::filesystem::path& launcher_log_dir,
                                                PageEmitter emit_page_event) {
  LoggerConfig config;
  config.log_file = launcher_log_file_path(launcher_log_dir);
  config.emit_page_event = std::move(emit_page_event);
  return Logger::global().configure(std::move(config));
}

}  // namespace olvex::utils::logging
