// What forward_call's WebSocket reads, and its close (see forward_socket.hpp).
#include <cstddef>
#include <utility>

#include "shell/bridge/forward_socket.hpp"

namespace olvex::shell::bridge {

void start_forward_read(ForwardSocket& ws, boost::beast::flat_buffer& buffer, ForwardDone done) {
  ws.async_read(buffer, [done = std::move(done)](boost::beast::error_code ec, std::size_t) { done(ec); });
}

void start_forward_close(ForwardSocket& ws) {
  ws.async_close(boost::beast::websocket::close_code::normal, [](boost::beast::error_code) {});
}

}  // namespace olvex::shell::bridge
