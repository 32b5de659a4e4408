#pragma once
// TaskHost: what the task system needs from the running application, behind one small
// interface so that the task system can be driven without the desktop shell (tests, benchmarks)
// and the shell's application handle can be adapted to it in one place.
//
// - Events go to the main window only; a payload is built in key order and must reach the
//   page as that compact JSON.
// - Settings are a fresh snapshot of the launcher configuration's download settings each time
//   they are asked for.
// - Every wait of the task system (ticks, the one-second look at a stopped group) goes through
//   the host's clock and sleeper, so tests run in virtual time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {

struct TransmissionSettings {
  bool auto_concurrent = true;
  std::uint64_t concurrent_count = 64;
  bool enable_speed_limit = false;
  // KiB per second.
  std::uint64_t speed_limit_value = 1024;
};

struct TaskSettings {
  // Where descriptor files lie and relative destinations resolve.
  std::filesystem::path download_cache_dir;
  TransmissionSettings transmission;
  // The folders a page may download into besides the download cache.
  std::vector<std::filesystem::path> game_directories;
  std::filesystem::path app_data_dir;
};

class TaskHost {
 public:
  virtual ~TaskHost() = default;

  // Emits the event to the window labelled "main". Fails with the shell's error text (an event
  // name the shell refuses, a delivery failure).
  virtual utils::Result<void, std::string> emit_to_main(std::string_view event, json::Value payload) = 0;
  // The same for a payload the task system wrote as compact JSON already. A host that delivers
  // text passes it on as it is; this one reads it back into a value for emit_to_main.
  virtual utils::Result<void, std::string> emit_json_to_main(std::string_view event, std::string payload_json);
  // Fails when the configuration cannot be read (its lock is poisoned).
  virtual utils::Result<TaskSettings, std::string> settings() = 0;

  virtual const runtime::Clock& clock() = 0;
  virtual runtime::Sleeper& sleeper() = 0;
  // Milliseconds since the Unix epoch, UTC.
  virtual std::uint64_t unix_time_ms() = 0;
};

// The label of the one window that receives task events.
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace olvex::tasks
