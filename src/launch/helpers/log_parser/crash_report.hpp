#pragma once
// Finding the game's crash report through its game log: the game prints one line
// "#@!@# Game crashed! Crash report saved to: #@!@# <path>" when it crashes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olvex::launch {

// Only this much of the end of the game log is searched.
inline constexpr std::size_t kCrashLineSearchBytes = 8192;

// The path of the first line (from the top) that matches
// ^#@!@# Game crashed! Crash report saved to: #@!@# (.+)$ (compiled once, on first use), lines split at "\n" with
// a "\r" before it removed; none without such a line.
std::optional<std::string> find_crash_report_path(std::string_view text);

// The crash report path named in the last 8192 bytes of the game log; none when the log cannot
// be read, its tail is not valid UTF-8 as a whole (a tail that begins inside a character
// included), or no line matches. Whether the named file exists is not checked. Blocking.
std::optional<std::string> crash_report_path_in_log(const std::filesystem::path& game_log);

}  // namespace olvex::launch
