#include "platform/system_resources.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <thread>

#include <sched.h>

#include "utils/atomic_file.hpp"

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

}  // namespace olvex::platform
