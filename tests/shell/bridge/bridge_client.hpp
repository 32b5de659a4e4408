#pragma once
// A small HTTP and WebSocket client for the bridge tests, with time limits on every wait so a
// refused or silent bridge fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace olvex::shell::bridge::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

using Headers = std::map<std::string, std::string>;

inline constexpr std::chrono::seconds kWait{10};

struct HttpReply {
  unsigned status = 0;
  http::response<http::string_body> message;
  std::string header(std::string_view name) const { return std::string(message[name]); }
};

// Host defaults to the bridge's own "127.0.0.1:<port>"; an empty value leaves the header out.
inline HttpReply http_get(std::uint16_t port, const std::string& target, Headers headers = {},
                          http::verb method = http::verb::get) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kWait);
  HttpReply reply;
  bool done = false;
  http::request<http::empty_body> req{method, target, 11};
  if (!headers.count("Host")) headers["Host"] = "127.0.0.1:" + std::to_string(port);
  for (const auto& [name, value] : headers) {
    if (!value.empty()) req.set(name, value);
  }
  beast::flat_buffer buffer;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  stream.async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, req, [&](beast::error_code wec, std::size_t) {
      if (wec) return;
      auto parser = std::make_shared<http::response_parser<http::string_body>>();
      if (method == http::verb::head) parser->skip(true);
      http::async_read(stream, buffer, *parser, [&, parser](beast::error_code rec, std::size_t) {
        if (rec) return;
        reply.message = parser->release();
        reply.status = reply.message.result_int();
        done = true;
      });
    });
  });
  io.run_for(kWait);
  EXPECT_TRUE(done) << "no HTTP answer for " << target;
  return reply;
}

class WsClient {
 public:
  // Opens the socket; answers the HTTP status of a refused handshake (101 when accepted).
  unsigned connect(std::uint16_t port, const std::string& target, Headers headers = {}) {
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    std::string host = "127.0.0.1:" + std::to_string(port);
    if (auto it = headers.find("Host"); it != headers.end()) {
      host = it->second;
      headers.erase(it);
    }
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    unsigned status = 0;
    bool done = false;
    beast::get_lowest_layer(ws_).expires_after(kWait);
    beast::get_lowest_layer(ws_).async_connect(endpoint, [&](beast::error_code ec) {
      if (ec) {
        done = true;
        return;
      }
      ws_.async_handshake(response_, host, target, [&](beast::error_code hec) {
        status = hec ? response_.result_int() : 101;
        done = true;
      });
    });
    run_until(done);
    beast::get_lowest_layer(ws_).expires_never();
    return status;
  }

  void send(const std::string& text) {
    bool done = false;
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
      EXPECT_FALSE(ec) << ec.message();
      done = true;
    });
    run_until(done);
  }

  // The next message, or nothing when none came in time or the socket closed.
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait) {
    std::optional<std::string> got;
    bool done = false;
    buffer_.clear();
    ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
      done = true;
      if (!ec) got = beast::buffers_to_string(buffer_.data());
    });
    if (!run_until(done, limit)) {
      // Abandon the read: the socket is of no more use after a cancelled read.
      beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run_for(std::chrono::milliseconds(200));
    }
    return got;
  }

  const websocket::response_type& response() const { return response_; }

 private:
  bool run_until(bool& done, std::chrono::milliseconds limit = kWait) {
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) io_.run_one_for(std::chrono::milliseconds(50));
    return done;
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  websocket::response_type response_;
};

}  // namespace olvex::shell::bridge::test
