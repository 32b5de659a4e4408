// The test client's WebSocket is the launcher's own (shell/bridge/web_socket.hpp), whose Beast
// operations are compiled once in the shell library: this file instantiates none of them.
#include "shell/bridge/bridge_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "shell/bridge/web_socket.hpp"

namespace olvex::shell::bridge::test {

struct WsClient::Impl {
  // Runs the handlers until one sets the flag or the limit passes, in slices of at most 50 ms. The
  // restart is needed because an io_context that ran out of work stays stopped.
  bool run_until(bool& done, std::chrono::milliseconds limit = kWait) {
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) io.run_one_for(std::chrono::milliseconds(50));
    return done;
  }

  // Declared before the socket, which uses its executor, and so destroyed after it.
  asio::io_context io;
  WebSocket ws{io.get_executor()};
  beast::flat_buffer buffer;
  WebSocket::HttpResponse raw_response;
  Message response;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

// Returns 101 when the handshake succeeds, the status held in the response when it fails, and 0
// when the TCP connection fails.
unsigned WsClient::connect(std::uint16_t port, const std::string& target, Headers headers) {
  auto& ws = impl_->ws;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  std::string host = "127.0.0.1:" + std::to_string(port);
  // The handshake takes the host as its own argument, so it is removed from the extra fields and
  // not passed twice.
  if (auto it = headers.find("Host"); it != headers.end()) {
    host = it->second;
    headers.erase(it);
  }
  ws.handshake_fields({headers.begin(), headers.end()});
  unsigned status = 0;
  bool done = false;
  ws.socket().async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      done = true;
      return;
    }
    ws.start_handshake(impl_->raw_response, host, target, [&](beast::error_code hec) {
      status = hec ? impl_->raw_response.result_int() : 101;
      done = true;
    });
  });
  if (!impl_->run_until(done)) {
    // Whatever was under way ends with the socket.
    beast::error_code ignored;
    ws.socket().close(ignored);
    impl_->io.restart();
    // The callbacks hold references to locals of this function, so the aborted ones get time to
    // finish before it returns.
    impl_->io.run_for(std::chrono::milliseconds(200));
  }
  impl_->response = Message();
  impl_->response.set_result(impl_->raw_response.result_int());
  for (const auto& field : impl_->raw_response.base()) {
    impl_->response.add_field(std::string(field.name_string()), std::string(field.value()));
  }
  impl_->response.body() = impl_->raw_response.body();
  return status;
}

// Waits for the write to complete, since the callback refers to a local flag and the text belongs
// to the caller.
void WsClient::send(const std::string& text) {
  bool done = false;
  impl_->ws.text(true);
  impl_->ws.start_write(text, [&](beast::error_code ec, std::size_t) {
    EXPECT_FALSE(ec) << ec.message();
    done = true;
  });
  impl_->run_until(done);
}

// Gives nothing both when the time runs out and when the read fails, for instance on a closed
// connection.
std::optional<std::string> WsClient::read(std::chrono::milliseconds limit) {
  std::optional<std::string> got;
  bool done = false;
  // A read appends to the buffer, so an earlier message would otherwise come first in this one.
  impl_->buffer.clear();
  impl_->ws.start_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
    done = true;
    if (!ec) {
      const auto data = impl_->buffer.data();
      got.emplace(asio::buffers_begin(data), asio::buffers_end(data));
    }
  });
  if (!impl_->run_until(done, limit)) {
    // Abandon the read: the socket is of no more use after a cancelled read.
    beast::error_code ignored;
    impl_->ws.socket().cancel(ignored);
    impl_->io.restart();
    impl_->io.run_for(std::chrono::milliseconds(200));
  }
  return got;
}

const Message& WsClient::response() const { return impl_->response; }

}  // namespace olvex::shell::bridge::test
