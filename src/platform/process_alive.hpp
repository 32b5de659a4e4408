#pragma once
// Whether a process id names a live process right now, from the system's process table
// (/proc). An ended process that its parent has not reaped yet (a zombie) no longer runs and
// counts as ended.

#include <cstdint>
#include <optional>
#include <string_view>

namespace olvex::platform {

// The state letter of a /proc/<pid>/stat line (the field after the last ")"); none when the
// line has none.
std::optional<char> state_from_proc_pid_stat(std::string_view text);

// False for pid 0, for an id with no process, and for a zombie.
bool process_alive(std::uint32_t pid);

}  // namespace olvex::platform
