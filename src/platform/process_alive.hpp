#pragma once
// Whether a process id names a live process right now, from the system's process table
// (/proc). An ended process that its parent has not reaped yet (a zombie) no longer runs and
// counts as ended.

#include <cstdint>

namespace olvex::platform {

// False for pid 0, for an id with no process, and for a zombie.
bool process_alive(std::uint32_t pid);

}  // namespace olvex::platform
