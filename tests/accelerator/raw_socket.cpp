#include "raw_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace olvex::test {

namespace {

constexpr int kWaitMs = 10000;

bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kWaitMs) > 0;
}

}  // namespace

int listen_like_another_program(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawClient::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

std::string RawClient::read_exactly(std::size_t count) {
  std::string out;
  char buffer[16384];
  while (out.size() < count && wait_readable(fd_)) {
    const long n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string RawClient::read_to_end() {
  std::string out;
  char buffer[16384];
  while (wait_readable(fd_)) {
    const long n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::size_t open_descriptors(int pid) {
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

bool RawClient::ends() {
  char buffer[16384];
  while (wait_readable(fd_)) {
    const long n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
  return false;
}

RawUpstream RawUpstream::silent() { return RawUpstream(Mode::Silent, {}); }

RawUpstream RawUpstream::echo() { return RawUpstream(Mode::Echo, {}); }
RawUpstream RawUpstream::answering(std::string reply) { return RawUpstream(Mode::Answer, std::move(reply)); }

RawUpstream::RawUpstream(Mode mode, std::string reply) : mode_(mode), reply_(std::move(reply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, SOMAXCONN) != 0) {
    throw std::runtime_error("raw upstream: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      const std::size_t index = received_.size();
      received_.emplace_back();
      sockets_.push_back(fd);
      workers_.emplace_back([this, fd, index] { serve(fd, index); });
    }
  });
}

RawUpstream::~RawUpstream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  for (auto& worker : workers_) worker.join();
  // A silent connection's descriptor outlives its worker.
  for (int fd : sockets_) ::close(fd);
}

void RawUpstream::serve(int fd, std::size_t index) {
  char buffer[16384];
  for (;;) {
    const long n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0 && mode_ == Mode::Silent) return;
    if (n <= 0) break;
    std::string copy(buffer, static_cast<std::size_t>(n));
    bool head_done = false;
    {
      std::lock_guard lock(mutex_);
      received_[index] += copy;
      const std::string& all = received_[index];
      head_done = all.find("\r\n\r\n") != std::string::npos || all.find("\n\n") != std::string::npos;
    }
    if (mode_ == Mode::Silent) continue;
    if (mode_ == Mode::Echo) {
      ::send(fd, copy.data(), copy.size(), MSG_NOSIGNAL);
    } else if (head_done) {
      ::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      break;
    }
  }
  ::shutdown(fd, SHUT_WR);
  std::lock_guard lock(mutex_);
  std::erase(sockets_, fd);
  ::close(fd);
  ++ended_;
}

std::size_t RawUpstream::accepted() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

std::vector<std::string> RawUpstream::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool RawUpstream::wait_ended(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (ended_ >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace olvex::test
