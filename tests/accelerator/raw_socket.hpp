#pragma once
// Plain blocking sockets for the browser proxy's tests: a client that writes bytes and reads
// what comes back, and an upstream server that records what reaches it and answers or echoes.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvex::test {

// Another program's listener on 127.0.0.1:`port` (SO_REUSEADDR, so connections of earlier tests
// in TIME_WAIT do not keep it out): its descriptor, or -1.
int listen_like_another_program(std::uint16_t port);

// The descriptors a process holds: the entries of /proc/<pid>/fd.
std::size_t open_descriptors(int pid);

class RawClient {
 public:
  // Connects to 127.0.0.1:port; connected() is false when that failed.
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  void shutdown_write();
  // Exactly `count` bytes, or fewer when the peer ends first or 10 s pass.
  std::string read_exactly(std::size_t count);
  // Everything until the peer ends its data (or 10 s pass).
  std::string read_to_end();
  // Whether the peer ends its data within 10 s (whatever it sent before is dropped).
  bool ends();

 private:
  int fd_ = -1;
};

// A listener on 127.0.0.1 that serves each connection on a thread of its own: `serve` is
// given the connection's descriptor and the bytes received so far (filled as it reads).
class RawUpstream {
 public:
  // Echoes everything back and ends its side when the client ends.
  static RawUpstream echo();
  // Reads a request head and answers `reply`, then closes.
  static RawUpstream answering(std::string reply);
  // Reads and drops, never sends a byte and never ends its side, not even when the client ends
  // its own: each connection stays open until this object goes.
  static RawUpstream silent();

  ~RawUpstream();
  RawUpstream(RawUpstream&&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes of each connection, in the order they were accepted.
  std::vector<std::string> received() const;
  // Connections accepted so far.
  std::size_t accepted() const;
  // Waits up to 10 s until `count` connections have ended.
  bool wait_ended(std::size_t count) const;

 private:
  enum class Mode { Echo, Answer, Silent };
  RawUpstream(Mode mode, std::string reply);
  void serve(int fd, std::size_t index);

  Mode mode_;
  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::size_t ended_ = 0;
  std::vector<std::thread> workers_;
  std::vector<int> sockets_;
  bool stopping_ = false;
};

}  // namespace olvex::test
