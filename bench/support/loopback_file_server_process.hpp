#pragma once
// Benchmark support: the loopback file server in a process of its own, so that what a benchmark
// reads of its own process (resident size, threads, allocator arenas) holds nothing of the
// server's, which keeps a thread and a stack for each connection. The launcher meets its
// servers in other processes too.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace olvex::bench {

class LoopbackFileServerProcess {
 public:
  // Forks a process that serves `root` (LoopbackFileServer) until this object ends or this
  // process dies. Call it while the process has no other thread: a fork copies only the thread
  // that calls it, so a lock another thread held would stay held in the child. None when the
  // process cannot be made, when this process already runs other threads, or when the server
  // does not report its port.
  static std::unique_ptr<LoopbackFileServerProcess> start(const std::filesystem::path& root);

  // Ends the server and waits for it.
  ~LoopbackFileServerProcess();
  LoopbackFileServerProcess(const LoopbackFileServerProcess&) = delete;
  LoopbackFileServerProcess& operator=(const LoopbackFileServerProcess&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  std::uint16_t port() const noexcept { return port_; }

  // Ends the server now and answers its peak resident size in KiB (0 when it could not be read);
  // later calls answer the same.
  long stop();

 private:
  LoopbackFileServerProcess(pid_t pid, int control, std::uint16_t port) : pid_(pid), control_(control), port_(port) {}

  pid_t pid_;
  // The write end of a pipe whose read end the server waits on: closing it (or this process
  // ending) tells the server to exit.
  int control_;
  std::uint16_t port_;
  long peak_kib_ = 0;
};

}  // namespace olvex::bench
