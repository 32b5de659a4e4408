// What forward_call's WebSocket writes (see forward_socket.hpp).
#include <cstddef>
#include <utility>

#include <boost/asio/buffer.hpp>

#include "shell/bridge/forward_socket.hpp"

namespace olvex::shell::bridge {

// The buffer only points into `text`, so the caller must keep that string alive and unchanged
// until `done` is called.
void start_forward_write(ForwardSocket& ws, const std::string& text, ForwardDone done) {
  ws.async_write(boost::asio::buffer(text), [done = std::move(done)](boost::beast::error_code ec, std::size_t) { done(ec); });
}

}  // namespace olvex::shell::bridge
