#pragma once
// A small HTTP and WebSocket client for the bridge tests, with time limits on every wait so a
// refused or silent bridge fails the test instead of hanging it. Beast stays in
// tests/support/bridge_client.cpp: this header is included by test files of several programs.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/verb.hpp>

namespace olvex::shell::bridge::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using Headers = std::map<std::string, std::string>;

inline constexpr std::chrono::seconds kWait{10};

// What the tests read of an HTTP answer: status, fields (looked up without regard to case) and
// body.
class Message {
 public:
  unsigned result_int() const { return status_; }
  const std::string& body() const { return body_; }
  // The first field of that name; empty when there is none.
  std::string_view operator[](std::string_view name) const;

  void set_result(unsigned status) { status_ = status; }
  void add_field(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  std::string& body() { return body_; }

 private:
  unsigned status_ = 0;
  std::vector<std::pair<std::string, std::string>> fields_;
  std::string body_;
};

struct HttpReply {
  unsigned status = 0;
  Message message;
  std::string header(std::string_view name) const { return std::string(message[name]); }
};

// Host defaults to the bridge's own "127.0.0.1:<port>"; an empty value leaves the header out.
HttpReply http_get(std::uint16_t port, const std::string& target, Headers headers = {},
                   http::verb method = http::verb::get);

class WsClient {
 public:
  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens the socket; answers the HTTP status of a refused handshake (101 when accepted).
  unsigned connect(std::uint16_t port, const std::string& target, Headers headers = {});

  void send(const std::string& text);

  // The next message, or nothing when none came in time or the socket closed.
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait);

  // The handshake's answer (status and fields).
  const Message& response() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace olvex::shell::bridge::test
