#include "support/http/test_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace olvex::test::http {

namespace {

bool read_exact(int fd, char* data, std::size_t size) {
  while (size > 0) {
    long n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    long n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Relays bytes both ways until either side closes.
void relay(int a, int b, const std::atomic<bool>& stopping) {
  char buffer[65536];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stopping) {
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        long n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0 || !write_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(n))) return;
      }
    }
  }
}

}  // namespace

TestProxy::TestProxy(Kind kind, std::map<std::string, std::string> hosts) : kind_(kind), hosts_(std::move(hosts)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
    throw std::runtime_error("test proxy: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestProxy::~TestProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

std::string TestProxy::url() const {
  return std::string(kind_ == Kind::Http ? "http" : "socks5h") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TestProxy::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

std::vector<std::string> TestProxy::authorizations() const {
  std::lock_guard lock(mutex_);
  return authorizations_;
}

void TestProxy::record(std::string target) {
  std::lock_guard lock(mutex_);
  targets_.push_back(std::move(target));
}

void TestProxy::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    sockets_.push_back(fd);
    workers_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void TestProxy::serve(int client) {
  auto connect_to = [this](const std::string& host, std::uint16_t port) -> int {
    auto it = hosts_.find(host);
    std::string address = it != hosts_.end() ? it->second : host;
    if (const std::size_t colon = address.find(':'); colon != std::string::npos) {
      port = static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
      address.resize(colon);
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) return -1;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      ::close(fd);
      return -1;
    }
    std::lock_guard lock(mutex_);
    sockets_.push_back(fd);
    return fd;
  };

  if (kind_ == Kind::Socks5) {
    unsigned char greeting[2];
    if (!read_exact(client, reinterpret_cast<char*>(greeting), 2) || greeting[0] != 5) return;
    std::string methods(greeting[1], '\0');
    if (!read_exact(client, methods.data(), methods.size())) return;
    if (!write_all(client, "\x05\x00", 2)) return;
    unsigned char request[4];
    if (!read_exact(client, reinterpret_cast<char*>(request), 4) || request[1] != 1) return;
    std::string host;
    if (request[3] == 1) {
      unsigned char ip[4];
      if (!read_exact(client, reinterpret_cast<char*>(ip), 4)) return;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, ip, text, sizeof text);
      host = text;
    } else if (request[3] == 3) {
      unsigned char length;
      if (!read_exact(client, reinterpret_cast<char*>(&length), 1)) return;
      host.assign(length, '\0');
      if (!read_exact(client, host.data(), length)) return;
    } else {
      return;
    }
    unsigned char port_bytes[2];
    if (!read_exact(client, reinterpret_cast<char*>(port_bytes), 2)) return;
    std::uint16_t port = static_cast<std::uint16_t>(port_bytes[0] << 8 | port_bytes[1]);
    record(host + ":" + std::to_string(port));
    int upstream = connect_to(host, port);
    const char ok[] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const char refused[] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
    if (upstream < 0) {
      write_all(client, refused, sizeof refused);
      return;
    }
    if (write_all(client, ok, sizeof ok)) relay(client, upstream, stopping_);
    ::close(upstream);
    return;
  }

  std::string head;
  char c;
  while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
    if (::recv(client, &c, 1, 0) != 1) return;
    head.push_back(c);
  }
  std::size_t s1 = head.find(' ');
  std::size_t s2 = head.find(' ', s1 + 1);
  std::string method = head.substr(0, s1);
  std::string target = head.substr(s1 + 1, s2 - s1 - 1);
  std::string authorization;
  for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
    const std::size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end - at - 2);
    const std::string name = "proxy-authorization:";
    if (line.size() >= name.size()) {
      std::string lowered = line.substr(0, name.size());
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (lowered == name) {
        authorization = line.substr(name.size());
        while (!authorization.empty() && authorization.front() == ' ') authorization.erase(0, 1);
      }
    }
  }
  {
    std::lock_guard lock(mutex_);
    authorizations_.push_back(authorization);
  }
  if (method == "CONNECT") {
    int refusal = forced_status_;
    if (refusal == 0 && !required_authorization_.empty() && authorization != required_authorization_) refusal = 407;
    if (refusal != 0) {
      record(target);
      const std::string answer = "HTTP/1.1 " + std::to_string(refusal) +
                                 " Refused\r\nProxy-Authenticate: Basic realm=\"relay\"\r\nContent-Length: 0\r\n\r\n";
      write_all(client, answer.data(), answer.size());
      return;
    }
    std::size_t colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    auto port = static_cast<std::uint16_t>(std::stoi(target.substr(colon + 1)));
    record(target);
    int upstream = connect_to(host, port);
    if (upstream < 0) {
      const std::string bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      write_all(client, bad.data(), bad.size());
      return;
    }
    const std::string ok = "HTTP/1.1 200 Connection Established\r\n\r\n";
    if (write_all(client, ok.data(), ok.size())) relay(client, upstream, stopping_);
    ::close(upstream);
    return;
  }
  // Absolute form: "http://host:port/path".
  if (target.rfind("http://", 0) != 0) return;
  std::string rest = target.substr(7);
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  std::size_t colon = authority.rfind(':');
  std::string host = authority.substr(0, colon);
  std::uint16_t port = colon == std::string::npos ? 80 : static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1)));
  record(host + ":" + std::to_string(port));
  int upstream = connect_to(host, port);
  if (upstream < 0) return;
  // One request per connection: the origin is told to close, and the answer is relayed as is.
  std::string forwarded = method + " " + path + head.substr(s2);
  std::size_t end = forwarded.find("\r\n\r\n");
  forwarded.insert(end, "\r\nConnection: close");
  if (write_all(upstream, forwarded.data(), forwarded.size())) relay(upstream, client, stopping_);
  ::close(upstream);
}

}  // namespace olvex::test::http
