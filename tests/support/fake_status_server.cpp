#include "support/fake_status_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace olvex::test {
namespace {

bool read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, out, n, 0);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::uint32_t> read_varint(int fd) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    char byte = 0;
    if (!read_exact(fd, &byte, 1)) return std::nullopt;
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

std::optional<std::string> read_packet(int fd) {
  const auto length = read_varint(fd);
  if (!length || *length > (1u << 21)) return std::nullopt;
  std::string body(*length, '\0');
  if (!read_exact(fd, body.data(), body.size())) return std::nullopt;
  return body;
}

std::uint32_t take_varint(std::string_view& bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5 && !bytes.empty(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::string status_varint(std::uint32_t value) {
  std::string out;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
  return out;
}

std::string status_frame(const std::string& body) { return status_varint(static_cast<std::uint32_t>(body.size())) + body; }

FakeStatusServer::FakeStatusServer(Mode mode, std::string payload, std::shared_ptr<ConnectionGauge> gauge)
    : mode_(mode), payload_(std::move(payload)), gauge_(std::move(gauge)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 64);
  socklen_t length = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeStatusServer::~FakeStatusServer() { stop(); }

void FakeStatusServer::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard guard(lock_);
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& client : clients_) client.join();
  for (int fd : client_fds_) ::close(fd);
  ::close(listen_fd_);
}

std::string FakeStatusServer::handshake_host() const {
  std::lock_guard guard(lock_);
  return handshake_host_;
}

std::uint16_t FakeStatusServer::handshake_port() const {
  std::lock_guard guard(lock_);
  return handshake_port_;
}

void FakeStatusServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    const int now = gauge_->open.fetch_add(1) + 1;
    int seen = gauge_->most.load();
    while (now > seen && !gauge_->most.compare_exchange_weak(seen, now)) {
    }
    std::lock_guard guard(lock_);
    client_fds_.push_back(fd);
    clients_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeStatusServer::serve(int fd) {
  if (auto handshake = read_packet(fd)) {
    std::string_view body = *handshake;
    take_varint(body);  // packet id
    take_varint(body);  // protocol version
    const std::uint32_t host_length = take_varint(body);
    if (body.size() >= host_length + 2) {
      std::lock_guard guard(lock_);
      handshake_host_ = std::string(body.substr(0, host_length));
      handshake_port_ = static_cast<std::uint16_t>((static_cast<unsigned char>(body[host_length]) << 8) |
                                                   static_cast<unsigned char>(body[host_length + 1]));
    }
    if (read_packet(fd)) {
      if (mode_ == Mode::Answer) {
        send_all(fd, status_frame(status_varint(0) + status_varint(static_cast<std::uint32_t>(payload_.size())) + payload_));
      } else if (mode_ == Mode::Raw) {
        send_all(fd, payload_);
      }
      if (mode_ == Mode::Silent) {
        char sink[64];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
      }
    }
  }
  gauge_->open.fetch_sub(1);
  // The descriptor is closed by the owner after shutdown, so a reused number is never shut.
  if (mode_ != Mode::Silent) ::shutdown(fd, SHUT_WR);
}

}  // namespace olvex::test
