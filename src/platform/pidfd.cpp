#include "platform/pidfd.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace olvex::platform {

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_pidfd_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace olvex::platform
