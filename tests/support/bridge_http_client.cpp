// The HTTP half of the bridge test client; the WebSocket half is in bridge_ws_client.cpp (one
// unit for both took over half a minute).
#include "shell/bridge/bridge_client.hpp"

#include <gtest/gtest.h>

#include <strings.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace olvex::shell::bridge::test {

namespace {

// Adds fields one by one, so a header that occurs several times keeps its separate values.
template <class Fields>
void copy_fields(const Fields& from, Message& to) {
  for (const auto& field : from) to.add_field(std::string(field.name_string()), std::string(field.value()));
}

}  // namespace

// Names match without regard to case and the first match wins. The lengths are compared first
// because strncasecmp looks at key.size() characters only, so "Host" would otherwise match
// "Hostname". An absent header and an empty one both give an empty view.
std::string_view Message::operator[](std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) return value;
  }
  return {};
}

HttpReply http_get(std::uint16_t port, const std::string& target, Headers headers, http::verb method) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kWait);
  HttpReply reply;
  bool done = false;
  http::request<http::empty_body> req{method, target, 11};
  // A Host header is filled in unless the caller gave one. Since empty values are not sent,
  // passing Host as "" makes a request without it.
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
      // The answer to HEAD may state a Content-Length but carries no body, so the parser would
      // otherwise wait for bytes that never come.
      if (method == http::verb::head) parser->skip(true);
      http::async_read(stream, buffer, *parser, [&, parser](beast::error_code rec, std::size_t) {
        if (rec) return;
        auto message = parser->release();
        reply.status = message.result_int();
        reply.message.set_result(reply.status);
        copy_fields(message.base(), reply.message);
        reply.message.body() = std::move(message.body());
        done = true;
      });
    });
  });
  // Returns when no work is left or the time is up. After an error the handlers start nothing
  // more, so done stays false and the default reply is returned.
  io.run_for(kWait);
  EXPECT_TRUE(done) << "no HTTP answer for " << target;
  return reply;
}

}  // namespace olvex::shell::bridge::test
