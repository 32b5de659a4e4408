#pragma once
// Memory and processors as the system reports them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace olvex::platform {

struct MemoryStatus {
  std::uint64_t total = 0;      // installed physical memory, bytes
  std::uint64_t available = 0;  // physical memory available now without swapping, bytes

  friend bool operator==(const MemoryStatus&, const MemoryStatus&) = default;
};

// Reads MemTotal and MemAvailable (kB) from the text of /proc/meminfo. Kernels older than
// 3.14 have no MemAvailable; MemFree stands in for it there.
utils::Result<MemoryStatus, std::string> parse_meminfo(std::string_view text);
utils::Result<MemoryStatus, std::string> read_memory_status(
    const std::filesystem::path& meminfo = "/proc/meminfo");

// Logical processors this process may run on (its affinity mask, which also reflects CPU
// sets of containers), else the number the system has. Fails when neither can be told.
utils::Result<unsigned, std::string> logical_processor_count();

}  // namespace olvex::platform
