// The server's WebSocket handshake (see web_socket.hpp).
#include "shell/bridge/web_socket_stream.hpp"

namespace olvex::shell::bridge {

void WebSocket::start_accept(const HttpRequest& request, Done done) {
  done.fall_back_to(stream_->get_executor());
  stream_->async_accept(request, std::move(done));
}

}  // namespace olvex::shell::bridge
