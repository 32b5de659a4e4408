#pragma once
// HttpListener: a plain HTTP/1.1 server on 127.0.0.1 for handlers that are functions of one
// parsed request. Each connection runs on a strand of its own with the keep-alive loop; a
// request head over 16 KiB is answered 431 and a body over the limit goes to the handler
// marked as too large (its answer ends the connection); a request not complete within the
// time limit ends its connection. Connections beyond the cap are closed at once. stop() (or
// destruction) closes the listener and every connection and returns when they have ended.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::shell {

struct PlainHttpRequest {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // origin-form, e.g. "/status?x=1"
  std::string host;    // the Host header
  std::optional<std::string> content_type;
  std::string body;
  // The body passed the listener's limit and was not read whole.
  bool body_too_large = false;
};

struct PlainHttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A HEAD answer: the body's length is announced, the body is not sent.
  bool head = false;

  // The first header of that name (case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < key.size() && same; ++i) same = ascii_lower(key[i]) == ascii_lower(name[i]);
      if (same) return &value;
    }
    return nullptr;
  }

 private:
  static char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

struct HttpListenerOptions {
  // 0: an ephemeral port.
  std::uint16_t port = 0;
  // A socket already listening on 127.0.0.1 to serve instead of binding `port`; the listener
  // serves a duplicate of it, the caller keeps its own.
  int listening_socket = -1;
  std::size_t max_connections = 256;
  std::size_t max_body_bytes = 64 * 1024;
  // How long a connection may take to send a complete request (or stay idle between two).
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(30);
};

class HttpListener {
 public:
  // Called on the connection's strand (a runtime worker); may run on many at once.
  using Handler = std::function<PlainHttpResponse(const PlainHttpRequest&)>;

  // Listens at once; fails with the system's text when the port cannot be had.
  static utils::Result<std::unique_ptr<HttpListener>, std::string> start(runtime::Runtime& runtime, Handler handler,
                                                                          HttpListenerOptions options = {});
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  std::uint16_t port() const noexcept;
  void stop();

  struct Impl;

 private:
  explicit HttpListener(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace olvex::shell
