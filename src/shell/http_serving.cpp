// The Beast operations the loopback HTTP servers share, instantiated once for all of them: the
// listener and the writes here, the reads in http_serving_read.cpp.
#include "shell/http_serving.hpp"

#include <boost/asio/ip/address_v4.hpp>

namespace olvex::shell::http_serving {

utils::Result<std::uint16_t, std::string> listen_loopback(tcp::acceptor& acceptor, std::uint16_t port) {
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return utils::fail("cannot listen on 127.0.0.1: " + ec.message());
  const std::uint16_t bound = acceptor.local_endpoint(ec).port();
  if (ec) return utils::fail("cannot read the listener's port: " + ec.message());
  return bound;
}

asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, http::response<http::string_body>& response) {
  auto [error, written] = co_await http::async_write(stream, response, kUseTuple);
  co_return error;
}

asio::awaitable<void> refuse_and_drain(beast::tcp_stream& stream, http::response<http::string_body> refusal) {
  refusal.keep_alive(false);
  stream.expires_after(kDrainTime);
  if (co_await write_response(stream, refusal)) co_return;
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  char sink[16 * 1024];
  std::size_t drained = 0;
  stream.expires_after(kDrainTime);
  while (drained < kMaxDrainBytes) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), kUseTuple);
    if (ec) break;
    drained += n;
  }
}

}  // namespace olvex::shell::http_serving
