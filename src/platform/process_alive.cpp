#include "platform/process_alive.hpp"

#include "platform/proc_pid_stat.hpp"

namespace olvex::platform {

bool process_alive(std::uint32_t pid) {
  if (pid == 0) return false;
  const auto stat = read_proc_pid_stat(static_cast<pid_t>(pid));
  return stat && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace olvex::platform
