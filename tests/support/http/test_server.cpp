#include "support/http/test_server.hpp"

#include <csignal>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "utils/http_error.hpp"

namespace olvex::test::http {

namespace {

bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

bool has_header(const Reply& reply, const std::string& name) {
  return std::any_of(reply.headers.begin(), reply.headers.end(), [&](const auto& h) { return iequals(h.first, name); });
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& value, std::uint64_t size) {
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  std::string spec = value.substr(6);
  std::size_t dash = spec.find('-');
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return std::nullopt;
  std::string first = spec.substr(0, dash);
  std::string last = spec.substr(dash + 1);
  try {
    if (first.empty()) {
      std::uint64_t n = std::stoull(last);
      if (n == 0) return std::nullopt;
      n = std::min(n, size);
      return std::make_pair(size - n, size - 1);
    }
    std::uint64_t a = std::stoull(first);
    std::uint64_t b = last.empty() ? size - 1 : std::min<std::uint64_t>(std::stoull(last), size - 1);
    return std::make_pair(a, b);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

Reply status_reply(int status, std::string reason, std::string body) {
  Reply reply;
  reply.status = status;
  reply.reason = std::move(reason);
  reply.body = std::move(body);
  return reply;
}

Reply json_reply(std::string body, int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.header("Content-Type", "application/json");
  return reply;
}

Reply redirect_reply(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.header("Location", std::move(location));
  reply.body = "redirecting";
  return reply;
}

Handler static_file(std::string content, RangeMode mode) {
  auto data = std::make_shared<const std::string>(std::move(content));
  return [data, mode](const RecordedRequest& request) {
    Reply reply;
    reply.header("Accept-Ranges", "bytes");
    auto range_header = request.header("Range");
    if (!range_header || mode == RangeMode::Ignore) {
      reply.body = *data;
      return reply;
    }
    std::uint64_t size = data->size();
    auto range = parse_range(*range_header, size);
    if (!range || range->first >= size || range->first > range->second) {
      reply.status = 416;
      reply.header("Content-Range", "bytes */" + std::to_string(size));
      return reply;
    }
    reply.status = 206;
    reply.body = data->substr(range->first, range->second - range->first + 1);
    if (mode == RangeMode::WrongContentRange) {
      reply.header("Content-Range", "bytes " + std::to_string(range->first + 1) + "-" + std::to_string(range->second) +
                                        "/" + std::to_string(size));
    } else if (mode == RangeMode::Honour) {
      reply.header("Content-Range", "bytes " + std::to_string(range->first) + "-" + std::to_string(range->second) +
                                        "/" + std::to_string(size));
    }
    return reply;
  };
}

Handler sequence(std::vector<Reply> replies) {
  struct State {
    std::mutex mutex;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  auto state = std::make_shared<State>();
  state->replies = std::move(replies);
  return [state](const RecordedRequest&) {
    std::lock_guard lock(state->mutex);
    std::size_t index = std::min(state->next, state->replies.size() - 1);
    ++state->next;
    return state->replies[index];
  };
}

struct TestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

struct TestServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string sni;
  std::uint16_t local_port = 0;
  std::string pending;

  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  long read_some(char* buffer, std::size_t size) {
    if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
    return ::recv(fd, buffer, size, 0);
  }
  bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
      long n = ssl != nullptr ? SSL_write(ssl, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)))
                              : ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }
  void reset() {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    fd = -1;
  }
  void finish() {
    if (ssl != nullptr) SSL_shutdown(ssl);
    ::shutdown(fd, SHUT_WR);
  }
};

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) : options_(std::move(options)) {
  // The TLS side writes with SSL_write: a client that stopped reading must not end the test
  // program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  if (options_.ca != nullptr) {
    LeafCertificate leaf = options_.ca->issue(options_.names);
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    BIO* cert_bio = BIO_new_mem_buf(leaf.certificate_pem.data(), static_cast<int>(leaf.certificate_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    BIO* key_bio = BIO_new_mem_buf(leaf.private_key_pem.data(), static_cast<int>(leaf.private_key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    if (SSL_CTX_use_certificate(tls_->ctx, cert) != 1 || SSL_CTX_use_PrivateKey(tls_->ctx, key) != 1) {
      throw std::runtime_error("test server: cannot use the leaf certificate");
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    SSL_CTX_set_mode(tls_->ctx, SSL_MODE_AUTO_RETRY);
  }

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.bind_address.c_str(), &address.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 128) != 0) {
    throw std::runtime_error("test server: cannot listen on " + options_.bind_address);
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() { stop(); }

void TestServer::stop() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : connections_) {
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
  std::lock_guard lock(mutex_);
  connections_.clear();
}

void TestServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void TestServer::route(const std::string& path, Reply reply) {
  route(path, [reply](const RecordedRequest&) { return reply; });
}

std::string TestServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://" + options_.bind_address + ":" + std::to_string(port_);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const RecordedRequest& r) { return r.path == path; }));
}

void TestServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

Handler TestServer::find_handler(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  if (it != routes_.end()) return it->second;
  it = routes_.find("*");
  if (it != routes_.end()) return it->second;
  return [](const RecordedRequest&) { return status_reply(404, {}, "no route"); };
}

void TestServer::accept_loop() {
  while (!stopping_) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    accepted_.fetch_add(1);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->local_port = port_;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void TestServer::serve(std::shared_ptr<Connection> c) {
  ++active_;
  struct Leave {
    std::atomic<std::size_t>& active;
    ~Leave() { --active; }
  } leave{active_};
  if (tls_) {
    c->ssl = SSL_new(tls_->ctx);
    SSL_set_fd(c->ssl, c->fd);
    if (SSL_accept(c->ssl) != 1) {
      ERR_clear_error();
      return;
    }
    if (const char* name = SSL_get_servername(c->ssl, TLSEXT_NAMETYPE_host_name)) c->sni = name;
  }
  auto pause = [this](std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(duration, std::chrono::milliseconds(5)));
    }
  };

  char buffer[16384];
  while (!stopping_) {
    std::size_t head_end;
    while ((head_end = c->pending.find("\r\n\r\n")) == std::string::npos) {
      long n = c->read_some(buffer, sizeof buffer);
      if (n <= 0) return;
      c->pending.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    request.sni = c->sni;
    request.local_port = c->local_port;
    std::string head = c->pending.substr(0, head_end);
    c->pending.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t s1 = request_line.find(' ');
    std::size_t s2 = request_line.rfind(' ');
    request.method = request_line.substr(0, s1);
    request.target = request_line.substr(s1 + 1, s2 - s1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      pos = end + 2;
    }
    std::size_t body_length = 0;
    if (auto cl = request.header("Content-Length")) body_length = std::stoul(*cl);
    while (c->pending.size() < body_length) {
      long n = c->read_some(buffer, sizeof buffer);
      if (n <= 0) return;
      c->pending.append(buffer, static_cast<std::size_t>(n));
    }
    request.body = c->pending.substr(0, body_length);
    c->pending.erase(0, body_length);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }

    Reply reply = find_handler(request.path)(request);
    if (reply.no_answer) {
      c->finish();
      return;
    }
    bool closing = reply.close_after || reply.cut_after || reply.stall_after ||
                   reply.framing == Reply::Framing::CloseDelimited ||
                   (request.header("Connection") && iequals(*request.header("Connection"), "close"));
    std::string reason = reply.reason.empty()
                             ? std::string(utils::standard_reason_phrase(static_cast<std::uint16_t>(reply.status)))
                             : reply.reason;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    bool no_body = request.method == "HEAD" || reply.status == 204 || reply.status == 304;
    if (reply.framing == Reply::Framing::ContentLength && !has_header(reply, "Content-Length")) {
      out += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
    } else if (reply.framing == Reply::Framing::Chunked) {
      out += "Transfer-Encoding: chunked\r\n";
    }
    if (closing) out += "Connection: close\r\n";
    out += "\r\n";
    pause(reply.head_delay);
    if (!c->write_all(out)) return;

    if (!no_body) {
      std::size_t limit = reply.body.size();
      if (reply.cut_after) limit = std::min(limit, *reply.cut_after);
      if (reply.stall_after) limit = std::min(limit, *reply.stall_after);
      std::size_t sent = 0;
      while (sent < limit && !stopping_) {
        std::size_t n = std::min(reply.piece_size, limit - sent);
        if (reply.framing == Reply::Framing::Chunked) {
          char size_line[32];
          std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
          if (!c->write_all(size_line, std::strlen(size_line))) return;
        }
        if (!c->write_all(reply.body.data() + sent, n)) return;
        if (reply.sent_bytes) *reply.sent_bytes += n;
        if (reply.framing == Reply::Framing::Chunked && !c->write_all("\r\n", 2)) return;
        sent += n;
        if (sent < limit) pause(reply.piece_delay);
      }
      if (reply.cut_after) {
        if (reply.cut == Reply::Cut::Rst) {
          c->reset();
        } else {
          c->finish();
        }
        return;
      }
      if (reply.stall_after) {
        // Silent until the client gives up or the server stops.
        while (!stopping_) {
          pollfd p{c->fd, POLLIN, 0};
          if (::poll(&p, 1, 20) > 0) {
            long n = ::recv(c->fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
          }
        }
        return;
      }
      if (reply.framing == Reply::Framing::Chunked && !c->write_all("0\r\n\r\n", 5)) return;
    }
    if (closing) {
      c->finish();
      return;
    }
  }
}

}  // namespace olvex::test::http
