#include "platform/proc_pid_stat.hpp"

#include <fcntl.h>

#include <string>

#include "utils/regular_file.hpp"
#include "utils/scalar_parse.hpp"

namespace olvex::platform {
namespace {

// A line holds 52 fields, numbers of at most 20 digits beside a name of at most 16 bytes: well
// under this.
constexpr std::uint64_t kLineLimit = 4096;

}  // namespace

std::optional<ProcPidStat> parse_proc_pid_stat(std::string_view text) {
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') return std::nullopt;
  ProcPidStat stat;
  stat.state = text[close + 2];
  std::string_view rest = text.substr(close + 1);
  // Fields counted from the state, the line's third: the parent is the line's fourth, the start
  // time its 22nd.
  constexpr int kParentField = 4 - 3;
  constexpr int kStartField = 22 - 3;
  for (int field = 0; field <= kStartField; ++field) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    if (field == kParentField) {
      if (auto parent = utils::parse_int<pid_t>(rest.substr(0, end))) stat.ppid = *parent;
    }
    if (field == kStartField) {
      if (auto start = utils::parse_int<std::uint64_t>(rest.substr(0, end))) stat.start_ticks = *start;
    }
    rest.remove_prefix(end);
  }
  return stat;
}

std::optional<ProcPidStat> read_proc_pid_stat(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto line = utils::read_up_to(fd, kLineLimit);
  if (!line) return std::nullopt;
  return parse_proc_pid_stat(*line);
}

}  // namespace olvex::platform
