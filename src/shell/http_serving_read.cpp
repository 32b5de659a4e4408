// The loopback HTTP servers' request reads (see http_serving.cpp).
#include "shell/http_serving.hpp"

namespace olvex::shell::http_serving {
namespace {

// An error of the parser about what the client sent, as opposed to the connection ending
// (cleanly between requests or in the middle of one) or the parser wanting more bytes.
bool malformed(const beast::error_code& error) {
  if (error.category() != http::make_error_code(http::error::bad_method).category()) return false;
  return error != http::error::end_of_stream && error != http::error::partial_message &&
         error != http::error::need_more && error != http::error::need_buffer && error != http::error::buffer_overflow;
}

}  // namespace

asio::awaitable<ReadOutcome> read_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                          http::request_parser<http::string_body>& parser, std::size_t max_body,
                                          std::chrono::steady_clock::duration time_limit) {
  parser.header_limit(kMaxHeadBytes);
  parser.body_limit(max_body);
  stream.expires_after(time_limit);
  auto [error, bytes] = co_await http::async_read(stream, buffer, parser, kUseTuple);
  if (error == http::error::header_limit) co_return ReadOutcome::HeadTooLarge;
  if (error == http::error::body_limit) co_return ReadOutcome::BodyTooLarge;
  if (error) co_return malformed(error) ? ReadOutcome::Malformed : ReadOutcome::Closed;
  co_return ReadOutcome::Request;
}

}  // namespace olvex::shell::http_serving
