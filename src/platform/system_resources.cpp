#include "platform/system_resources.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <thread>

#include <sched.h>

#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"

namespace olvex::platform {
namespace {

// The value of a "Name:   12345 kB" line, in bytes.
std::optional<std::uint64_t> kilobytes_field(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(line.data() + i, line.data() + line.size(), value);
  if (ec != std::errc() || end == line.data() + i) return std::nullopt;
  if (value > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return value * 1024;
}

}  // namespace

utils::Result<MemoryStatus, std::string> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> total, available, free;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view rest = line.substr(colon + 1);
    if (name == "MemTotal") total = kilobytes_field(rest);
    else if (name == "MemAvailable") available = kilobytes_field(rest);
    else if (name == "MemFree") free = kilobytes_field(rest);
  }
  if (!total) return utils::fail(std::string("Failed to retrieve memory info"));
  if (!available) available = free;
  if (!available) return utils::fail(std::string("Failed to retrieve memory info"));
  return MemoryStatus{*total, *available};
}

utils::Result<MemoryStatus, std::string> read_memory_status(const std::filesystem::path& meminfo) {
  const auto text = utils::read_file(meminfo);
  if (!text) return utils::fail(std::string("Failed to retrieve memory info"));
  return parse_meminfo(*text);
}

utils::Result<unsigned, std::string> logical_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return utils::fail(std::string("cannot determine the number of processors"));
  return count;
}

OLVEX_RECORD_DEFINE(MemoryInfo, "MemoryInfo", Lenient,
                    field("total", &MemoryInfo::total, Required),
                    field("used", &MemoryInfo::used, Required),
                    field("suggestedMaxAlloc", &MemoryInfo::suggested_max_alloc, Required));

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::uint64_t kReserved = 512 * kMiB;
constexpr std::uint64_t kFirstTier = 8 * kGiB;
constexpr std::uint64_t kFirstTierShare = kFirstTier * 4 / 5;  // 6871947673
constexpr std::uint64_t kCap = 16 * kGiB;

}  // namespace

std::uint64_t suggested_max_alloc(std::uint64_t available) noexcept {
  const std::uint64_t usable = available > kReserved ? available - kReserved : 0;
  const std::uint64_t suggestion =
      usable <= kFirstTier ? 4 * usable / 5 : (usable - kFirstTier) / 5 + kFirstTierShare;
  return std::min(suggestion, kCap);
}

MemoryInfo memory_info_from(const MemoryStatus& status) noexcept {
  MemoryInfo info;
  info.total = status.total;
  info.used = status.available > status.total ? 0 : status.total - status.available;
  info.suggested_max_alloc = suggested_max_alloc(status.available);
  return info;
}

utils::Result<MemoryInfo, std::string> retrieve_memory_info_inner() {
  auto status = read_memory_status();
  if (!status) return utils::fail(std::string(kMemoryInfoFailure));
  return memory_info_from(*status);
}

}  // namespace olvex::platform
