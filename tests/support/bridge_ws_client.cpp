#include "shell/bridge/bridge_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace olvex::shell::bridge::test {

namespace websocket = beast::websocket;

namespace {

template <class Fields>
void copy_fields(const Fields& from, Message& to) {
  for (const auto& field : from) to.add_field(std::string(field.name_string()), std::string(field.value()));
}

}  // namespace

struct WsClient::Impl {
  bool run_until(bool& done, std::chrono::milliseconds limit = kWait) {
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(50));
    return done;
  }

  asio::io_context io;
  // Without permessage-deflate, which the client never offers: it only costs compile time.
  websocket::stream<beast::tcp_stream, false> ws{io};
  beast::flat_buffer buffer;
  websocket::response_type raw_response;
  Message response;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

unsigned WsClient::connect(std::uint16_t port, const std::string& target, Headers headers) {
  auto& ws = impl_->ws;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  std::string host = "127.0.0.1:" + std::to_string(port);
  if (auto it = headers.find("Host"); it != headers.end()) {
    host = it->second;
    headers.erase(it);
  }
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  unsigned status = 0;
  bool done = false;
  beast::get_lowest_layer(ws).expires_after(kWait);
  beast::get_lowest_layer(ws).async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      done = true;
      return;
    }
    ws.async_handshake(impl_->raw_response, host, target, [&](beast::error_code hec) {
      status = hec ? impl_->raw_response.result_int() : 101;
      done = true;
    });
  });
  impl_->run_until(done);
  beast::get_lowest_layer(ws).expires_never();
  impl_->response = Message();
  impl_->response.set_result(impl_->raw_response.result_int());
  copy_fields(impl_->raw_response.base(), impl_->response);
  impl_->response.body() = impl_->raw_response.body();
  return status;
}

void WsClient::send(const std::string& text) {
  bool done = false;
  impl_->ws.text(true);
  impl_->ws.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
    EXPECT_FALSE(ec) << ec.message();
    done = true;
  });
  impl_->run_until(done);
}

std::optional<std::string> WsClient::read(std::chrono::milliseconds limit) {
  std::optional<std::string> got;
  bool done = false;
  impl_->buffer.clear();
  impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
    done = true;
    if (!ec) got = beast::buffers_to_string(impl_->buffer.data());
  });
  if (!impl_->run_until(done, limit)) {
    // Abandon the read: the socket is of no more use after a cancelled read.
    beast::get_lowest_layer(impl_->ws).cancel();
    impl_->io.restart();
    impl_->io.run_for(std::chrono::milliseconds(200));
  }
  return got;
}

const Message& WsClient::response() const { return impl_->response; }

}  // namespace olvex::shell::bridge::test
