#pragma once
// Processes held through a pidfd: a signal sent through it reaches the process it was opened
// for, never one that took its pid later.

#include <sys/types.h>
#include <sys/wait.h>

namespace olvex::platform {

// glibc 2.36 declares the pidfd calls without C linkage and lacks the idtype for them: the
// system calls are made directly, and waitid is given the idtype's number.
inline constexpr idtype_t kPidfdId = static_cast<idtype_t>(3);

// pidfd_open(pid, 0): the descriptor, or -1 with errno set.
int open_pidfd(pid_t pid);
// pidfd_send_signal(pidfd, signal, nullptr, 0): 0, or -1 with errno set.
int send_pidfd_signal(int pidfd, int signal);

}  // namespace olvex::platform
