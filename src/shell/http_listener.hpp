#pragma once
// HttpListener: a plain HTTP/1.1 server on 127.0.0.1 for handlers that are functions of one
// parsed request. It serves the launcher's own user alone: a connection whose peer socket is
// another user's, or whose owner cannot be found, is closed as it is accepted, unanswered, with
// a log line (platform/tcp_peer_owner.hpp). Each connection runs on a strand of its own with
// the keep-alive loop; a request head over 16 KiB is answered 431, a request that is not
// HTTP/1.1 (a malformed framing among them) 400, and a body over the limit goes to the handler
// marked as too large (its answer ends the connection). A connection has a short time for each
// request, and waits for it in a small room whose oldest member is closed to let a new one in;
// a whole request takes one of the places kept for requests being answered, or is answered 503
// when they are all taken (shell/http_serving_rooms.hpp). So no number of idle or half-sent
// connections keeps a client that sends its request at once from being answered.
// stop() (or destruction) closes the listener and every connection and returns when they have
// ended.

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
  // The Host header; empty when there is none or more than one (a second one could name
  // another site than the first).
  std::string host;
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
  // Connections waiting for their next request; a new one beyond them closes the oldest.
  std::size_t max_waiting_connections = 64;
  // Places kept for requests being answered.
  std::size_t max_busy_connections = 256;
  std::size_t max_body_bytes = 64 * 1024;
  // How long a connection may take to send a complete request (or stay idle between two):
  // short, since any program of the user's (a web page in a browser among them) can open one.
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(5);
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
