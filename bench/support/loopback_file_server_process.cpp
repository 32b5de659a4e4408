/*
 * Runs the file server in a forked child, so that its memory use is measured apart from the
 * benchmark's. Two pipes join the processes: the child reports its port on one, and the other
 * carries no data, its closing by the parent being the signal to end. Stopping then reaps the
 * child and keeps its peak memory.
 */
#include "support/loopback_file_server_process.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/loopback_file_server.hpp"

namespace olvex::bench {
namespace {

// The "Threads:" line of /proc/self/status; 0 when it cannot be read.
int thread_count() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void serve_until_told(const std::filesystem::path& root, int control, int report) {
  // Also ends with a parent that is killed before it could close the pipe.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Never destroyed: the process ends with _exit, and the kernel closes its connections.
  const auto* server = new LoopbackFileServer(root);
  const std::uint16_t port = server->port();
  if (!write_all(report, &port, sizeof port)) ::_exit(1);
  ::close(report);
  // Blocks until the parent's end of the pipe closes and read returns 0.
  char byte;
  while (::read(control, &byte, 1) > 0) {
  }
  ::_exit(0);
}

}  // namespace

std::unique_ptr<LoopbackFileServerProcess> LoopbackFileServerProcess::start(const std::filesystem::path& root) {
  // The child of a fork has only the calling thread, so a lock held by another would stay locked
  // there. An unreadable count, 0, is refused too.
  if (thread_count() != 1) return nullptr;
  int control[2];
  int report[2];
  if (::pipe2(control, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(control[0]);
    ::close(control[1]);
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(control[1]);
    ::close(report[0]);
    serve_until_told(root, control[0], report[1]);
  }
  ::close(control[0]);
  ::close(report[1]);
  std::uint16_t port = 0;
  // With the parent's copy of the write end closed, a child that dies before reporting gives end
  // of file here, not an endless wait.
  const bool reported = pid > 0 && read_all(report[0], &port, sizeof port);
  ::close(report[0]);
  if (!reported) {
    ::close(control[1]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return nullptr;
  }
  return std::unique_ptr<LoopbackFileServerProcess>(new LoopbackFileServerProcess(pid, control[1], port));
}

// Closes the pipe before waiting, as the child exits only after that. Later calls, the
// destructor's included, return the stored peak, which Linux gives in KiB.
long LoopbackFileServerProcess::stop() {
  if (control_ < 0) return peak_kib_;
  ::close(control_);
  control_ = -1;
  int status = 0;
  rusage usage{};
  if (::wait4(pid_, &status, 0, &usage) == pid_) peak_kib_ = usage.ru_maxrss;
  return peak_kib_;
}

LoopbackFileServerProcess::~LoopbackFileServerProcess() { (void)stop(); }

}  // namespace olvex::bench
