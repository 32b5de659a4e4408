#pragma once
// Plain TCP connections to a loopback port, for the bridge tests that send what no well-behaved
// client sends (oversized heads, half-sent requests, connections that say nothing at all).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace olvex::shell::bridge::test {

class RawSocket {
 public:
  // Connects at once; connected() tells whether it worked.
  explicit RawSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), peer_closed_(other.peer_closed_) {}
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  RawSocket& operator=(RawSocket&&) = delete;

  bool connected() const noexcept { return fd_ >= 0; }

  // False when the peer stopped taking bytes (it may have answered and closed meanwhile).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Everything the peer sends until it closes, or until `limit` passes without a byte
  // (peer_closed() tells which).
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return read_while([](const std::string&) { return true; }, limit);
  }
  // What the peer sends until `text` has arrived, it closes, or `limit` passes without a byte:
  // a kept-alive answer ends when it is whole, not after a quiet spell a busy machine can outlast.
  std::string read_until(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return read_while([text](const std::string& out) { return out.find(text) == std::string::npos; }, limit);
  }
  // Whether the last read ended because the peer closed (or reset) the connection.
  bool peer_closed() const noexcept { return peer_closed_; }

 private:
  template <typename More>
  std::string read_while(More more, std::chrono::milliseconds limit) {
    timeval wait{};
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string out;
    char buffer[4096];
    peer_closed_ = false;
    while (more(out)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        peer_closed_ = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  int fd_;
  bool peer_closed_ = false;
};

}  // namespace olvex::shell::bridge::test
