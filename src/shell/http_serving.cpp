// The loopback bind and the answer write the launcher's HTTP servers share. Each Beast-heavy
// operation is instantiated once, in a file of its own: the reads in http_serving_read.cpp, the
// refusal in http_serving_refusal.cpp.
#include "shell/http_serving.hpp"

#include <sstream>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/write.hpp>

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

asio::awaitable<bool> pause_after_accept_failure(const beast::error_code& ec, asio::steady_timer& pause) {
  if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return false;
  // Out of descriptors or the like: the system is given a moment before the next accept.
  constexpr auto kAcceptFailurePause = std::chrono::milliseconds(100);
  pause.expires_after(kAcceptFailurePause);
  co_await pause.async_wait(kUseTuple);
  co_return true;
}

// The answer is serialised whole by Beast's own serializer and written as one buffer: the same
// bytes as http::async_write, whose composed operation over the timed stream took most of this
// file's compile time. The answers are pages and small JSON texts, so the copy costs nothing.
asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, http::response<http::string_body>& response) {
  std::ostringstream serialised;
  serialised << response;
  const std::string text = std::move(serialised).str();
  auto [error, written] = co_await asio::async_write(stream, asio::buffer(text), kUseTuple);
  co_return error;
}

}  // namespace olvex::shell::http_serving
