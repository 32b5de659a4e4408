#pragma once
// Memory and processors as the system reports them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"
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

struct MemoryInfo {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t suggested_max_alloc = 0;

  friend bool operator==(const MemoryInfo&, const MemoryInfo&) = default;
};
OLVEX_RECORD_DECLARE(MemoryInfo)

inline constexpr std::string_view kMemoryInfoFailure = "Failed to retrieve memory info";

// 80 % of the available memory less 512 MiB up to 8 GiB of it, 20 % of the rest, at most
// 16 GiB; bytes, fractions dropped.
std::uint64_t suggested_max_alloc(std::uint64_t available) noexcept;
MemoryInfo memory_info_from(const platform::MemoryStatus& status) noexcept;
// Reads the system afresh; fails with "Failed to retrieve memory info".
utils::Result<MemoryInfo, std::string> retrieve_memory_info_inner();

}  // namespace olvex::platform
