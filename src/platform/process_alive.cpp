#include "platform/process_alive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace olvex::platform {

std::optional<char> state_from_proc_pid_stat(std::string_view text) {
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') return std::nullopt;
  return text[close + 2];
}

bool process_alive(std::uint32_t pid) {
  if (pid == 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return false;
  const std::optional<char> state = state_from_proc_pid_stat(std::string_view(buffer, static_cast<std::size_t>(got)));
  // A line cut off by the buffer still shows a process that exists.
  return !state || (*state != 'Z' && *state != 'X');
}

}  // namespace olvex::platform
