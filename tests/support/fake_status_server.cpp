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

std::optional<std::string> read_packet(int fd, std::string* whole = nullptr) {
  const auto length = read_varint(fd);
  if (!length || *length > (1u << 21)) return std::nullopt;
  std::string body(*length, '\0');
  if (!read_exact(fd, body.data(), body.size())) return std::nullopt;
  if (whole != nullptr) {
    std::string prefix;
    std::uint32_t v = *length;
    do {
      std::uint8_t byte = v & 0x7F;
      v >>= 7;
      if (v != 0) byte |= 0x80;
      prefix.push_back(static_cast<char>(byte));
    } while (v != 0);
    *whole = prefix + body;
  }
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

std::string FakeStatusServer::handshake_bytes() const {
  std::lock_guard guard(lock_);
  return handshake_bytes_;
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
  std::string whole;
  if (auto handshake = read_packet(fd, &whole)) {
    std::string_view body = *handshake;
    take_varint(body);  // packet id
    take_varint(body);  // protocol version
    const std::uint32_t host_length = take_varint(body);
    if (body.size() >= host_length + 2) {
      std::lock_guard guard(lock_);
      handshake_bytes_ = whole;
      handshake_host_ = std::string(body.substr(0, host_length));
      handshake_port_ = static_cast<std::uint16_t>((static_cast<unsigned char>(body[host_length]) << 8) |
                                                   static_cast<unsigned char>(body[host_length + 1]));
    }
    if (read_packet(fd)) {
      if (mode_ == Mode::Answer) {
        send_all(fd, status_frame(status_varint(0) + status_varint(static_cast<std::uint32_t>(payload_.size())) + payload_));
      } else if (mode_ == Mode::Raw || mode_ == Mode::RawHold) {
        send_all(fd, payload_);
      }
      if (mode_ == Mode::Silent || mode_ == Mode::RawHold) {
        char sink[64];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
      }
    }
  }
  gauge_->open.fetch_sub(1);
  // The descriptor is closed by the owner after shutdown, so a reused number is never shut.
  if (mode_ != Mode::Silent && mode_ != Mode::RawHold) ::shutdown(fd, SHUT_WR);
}

std::string bedrock_pong(const std::string& text, int declared_length) {
  static constexpr unsigned char kMagic[16] = {0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                                               0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};
  std::string pong(1, '\x1C');
  pong.append(8, '\x01');  // echoed time
  pong.append(8, '\x02');  // server GUID
  pong.append(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  const auto length = static_cast<std::uint16_t>(declared_length < 0 ? text.size() : declared_length);
  pong.push_back(static_cast<char>(length >> 8));
  pong.push_back(static_cast<char>(length & 0xFF));
  return pong + text;
}

FakeBedrockServer::FakeBedrockServer(std::string reply, std::string reply_from) : reply_(std::move(reply)) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  if (!reply_from.empty()) {
    reply_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, reply_from.c_str(), &from.sin_addr);
    ::bind(reply_fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }
  thread_ = std::thread([this] { serve(); });
}

FakeBedrockServer::~FakeBedrockServer() {
  stopping_ = true;
  thread_.join();
  ::close(fd_);
  if (reply_fd_ >= 0) ::close(reply_fd_);
}

std::string FakeBedrockServer::last_ping() const {
  std::lock_guard guard(lock_);
  return last_ping_;
}

void FakeBedrockServer::serve() {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[2048];
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (got < 0) continue;
    {
      std::lock_guard guard(lock_);
      last_ping_.assign(buffer, static_cast<std::size_t>(got));
    }
    ::sendto(reply_fd_ >= 0 ? reply_fd_ : fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr*>(&peer),
             length);
  }
}

}  // namespace olvex::test
