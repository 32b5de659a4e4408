#pragma once
// The Beast-level connection handling the launcher's loopback HTTP servers share: the loopback
// bind, reading one request under the head and body limits and a time limit, and the refusal
// that answers an oversized request and drains what the client still sends, so the answer is
// read before the connection closes. Included only by the servers' own .cpp files (it pulls
// in Beast); everything else uses shell/http_listener.hpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "utils/result.hpp"

namespace olvex::shell::http_serving {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

inline constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);
inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// What a refused request may still send after its answer before the connection is closed.
inline constexpr std::size_t kMaxDrainBytes = 1 << 20;
inline constexpr auto kDrainTime = std::chrono::seconds(2);

// Opens, binds and listens on 127.0.0.1:`port` (0: ephemeral); answers the bound port or the
// system's text.
utils::Result<std::uint16_t, std::string> listen_loopback(tcp::acceptor& acceptor, std::uint16_t port);

// After an accept failed with `ec`: false when the acceptor was closed under the loop; else true
// once `pause` has waited a moment, so that a listener out of descriptors does not spin.
asio::awaitable<bool> pause_after_accept_failure(const beast::error_code& ec, asio::steady_timer& pause);

// Malformed: what was sent is not a request of HTTP/1.1 (a bad request line or header, a
// framing such as "Content-Length: -5" or two Content-Length headers, a bad chunk); the
// connection can only be answered 400 and closed, since where the next request would begin
// is unknown. Closed: the connection ended, failed or ran out of time.
enum class ReadOutcome { Request, HeadTooLarge, BodyTooLarge, Malformed, Closed };

// One request into `parser` (its head already limited to kMaxHeadBytes, its body to
// `max_body`), within `time_limit`. After BodyTooLarge the parser still holds the head.
asio::awaitable<ReadOutcome> read_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                          http::request_parser<http::string_body>& parser, std::size_t max_body,
                                          std::chrono::steady_clock::duration time_limit);

// Writes one answer; answers the error, if any.
asio::awaitable<beast::error_code> write_response(beast::tcp_stream& stream, http::response<http::string_body>& response);

// Writes the refusal (the connection is closed after it), then reads and drops what the client
// still sends, for at most kDrainTime and kMaxDrainBytes.
asio::awaitable<void> refuse_and_drain(beast::tcp_stream& stream, http::response<http::string_body> refusal);

}  // namespace olvex::shell::http_serving
