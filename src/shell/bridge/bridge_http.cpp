// An HTTP connection of the bridge: its requests in order, until it closes, is refused or
// becomes a WebSocket.
#include <utility>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "shell/bridge/bridge_server_impl.hpp"
#include "shell/http_serving.hpp"

namespace olvex::shell::bridge {
namespace {

// 65536 bytes. The 413 answer in serve spells the limit out as 64 KiB, so the two change together.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

}  // namespace

asio::awaitable<void> Bridge::Impl::serve(std::shared_ptr<Connection> connection) {
  // Outlives the parser of each pass: bytes read past the end of one request are the start of the
  // next and must be kept.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Until it has shown credentials a connection gets only a short time for its request:
    // any program of the user's, a web page among them, can open one.
    const auto outcome = co_await http_serving::read_request(
        connection->http(), buffer, parser, kMaxBodyBytes,
        connection->authenticated ? options.request_timeout : options.head_timeout);
    if (outcome == http_serving::ReadOutcome::HeadTooLarge) {
      co_await refuse_and_drain(connection, http::status::request_header_fields_too_large,
                                "The request head is larger than 16 KiB.\n");
      break;
    }
    if (outcome == http_serving::ReadOutcome::BodyTooLarge) {
      co_await refuse_and_drain(connection, http::status::payload_too_large,
                                "The request body is larger than 64 KiB.\n");
      break;
    }
    if (outcome == http_serving::ReadOutcome::Malformed) {
      co_await refuse_and_drain(connection, http::status::bad_request, "The request is malformed.\n");
      break;
    }
    if (outcome != http_serving::ReadOutcome::Request) break;
    Request request = parser.release();
    // Moves the connection to the kept room at its first request with credentials, before the
    // answer is made. The flag then stays set for later requests, but it only governs places and
    // time limits: respond and bind_socket check each request again.
    if (!connection->authenticated && shows_credentials(request) && !promote(connection)) {
      Response busy = plain_response(request, http::status::service_unavailable, "Too many connections.\n");
      busy.keep_alive(false);
      co_await http_serving::write_response(connection->http(), busy);
      break;
    }

    if (beast::websocket::is_upgrade(request)) {
      auto bound = bind_socket(request);
      if (auto* binding = std::get_if<SocketBinding>(&bound)) {
        // The socket now belongs to the WebSocket, so this returns instead of breaking out to the
        // HTTP shutdown below.
        co_await run_socket(connection, std::move(request), std::move(*binding));
        co_return;
      }
      Response refusal = std::get<Response>(std::move(bound));
      refusal.keep_alive(false);
      co_await http_serving::write_response(connection->http(), refusal);
      break;
    }

    Response response = respond(request);
    // Ends on a write error, or when the answer, which takes its keep-alive from the request, says
    // the connection closes.
    if (co_await http_serving::write_response(connection->http(), response) || !response.keep_alive()) break;
  }
  // Only the sending side is shut, which tells the client that no more answers follow. An error
  // means the peer is already gone.
  beast::error_code ignored;
  connection->http().socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection->mark_closed();
}

asio::awaitable<void> Bridge::Impl::refuse_and_drain(const std::shared_ptr<Connection>& connection,
                                                     http::status status, std::string_view text) {
  // No complete request exists at this point, so an empty HTTP/1.1 one gives plain_response its
  // version. Its method is not HEAD, so the text is sent.
  Request unread;
  unread.version(11);
  co_await http_serving::refuse_and_drain(connection->http(), plain_response(unread, status, text));
}

}  // namespace olvex::shell::bridge
