#pragma once
// When the running process started, by the system's own record of it (/proc): the boot time
// and the process's start in clock ticks after boot. The boot time is kept in whole seconds,
// so the answer may be up to a second off either way.

#include <chrono>
#include <optional>
#include <string_view>

namespace olvex::platform {

// The "btime" line of /proc/stat; none when it has none.
std::optional<long long> boot_time_from_proc_stat(std::string_view text);

// None when /proc cannot be read.
std::optional<std::chrono::system_clock::time_point> process_start_time();

}  // namespace olvex::platform
