#include "platform/process_start.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/proc_pid_stat.hpp"
#include "utils/scalar_parse.hpp"

namespace olvex::platform {
namespace {

std::optional<std::string> read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace

std::optional<long long> boot_time_from_proc_stat(std::string_view text) {
  constexpr std::string_view kKey = "btime ";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with(kKey)) {
      auto boot = utils::parse_int<long long>(line.substr(kKey.size()));
      return boot ? std::optional<long long>(*boot) : std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> process_start_time() {
  const auto stat = read_whole("/proc/stat");
  const auto own = read_proc_pid_stat(::getpid());
  if (!stat || !own) return std::nullopt;
  const auto boot = boot_time_from_proc_stat(*stat);
  const auto ticks = own->start_ticks;
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || per_second <= 0) return std::nullopt;
  using namespace std::chrono;
  const auto after_boot = duration_cast<system_clock::duration>(
      duration<double>(static_cast<double>(*ticks) / static_cast<double>(per_second)));
  return system_clock::time_point(seconds(*boot)) + after_boot;
}

}  // namespace olvex::platform
