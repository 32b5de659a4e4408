// The refusal of an oversized request and the drain after it (see http_serving.cpp). The answer
// itself goes through write_response, which holds the one write the servers instantiate.
#include "shell/http_serving.hpp"

namespace olvex::shell::http_serving {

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
