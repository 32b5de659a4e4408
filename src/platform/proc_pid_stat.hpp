#pragma once
// A process's line in the system's process table, /proc/<pid>/stat. The command name comes
// second, in parentheses, and may hold anything (spaces and ")" included), so the fields are
// read after the last ")": the state (the line's third field), the parent (the fourth) and the
// start time in clock ticks after boot (the 22nd).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace olvex::platform {

struct ProcPidStat {
  char state = '?';
  // None when the line ends before the field or the field is no number.
  std::optional<pid_t> ppid;
  std::optional<std::uint64_t> start_ticks;
};

// None when the line holds no ")" followed by a space and the state.
std::optional<ProcPidStat> parse_proc_pid_stat(std::string_view text);

// The line of `pid`, read whole; none when no such process exists (or the line does not parse).
std::optional<ProcPidStat> read_proc_pid_stat(pid_t pid);

}  // namespace olvex::platform
