#pragma once
// Severity of a log record, most severe first. The numeric values are the severity ranks
// (ERROR is 1), so "more severe than" is "smaller than".

#include <cstdint>
#include <string_view>

namespace olvex::utils::logging {

enum class Level : std::uint8_t {
  Error = 1,
  Warn = 2,
  Info = 3,
  Debug = 4,
  Trace = 5,
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE": the name a log line shows, never padded.
constexpr std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

// The number the pages receive: 5 for ERROR down to 1 for TRACE.
constexpr int page_level(Level level) noexcept { return 6 - static_cast<int>(level); }

// True when a record of `level` is at least as severe as `threshold`.
constexpr bool at_least(Level level, Level threshold) noexcept {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(threshold);
}

}  // namespace olvex::utils::logging
