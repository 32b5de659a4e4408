// The client's WebSocket handshake (see web_socket.hpp).
#include "shell/bridge/web_socket_stream.hpp"

namespace olvex::shell::bridge {

void WebSocket::start_handshake(HttpResponse& answer, std::string_view host, std::string_view target, Done done) {
  done.fall_back_to(stream_->get_executor());
  stream_->async_handshake(answer, host, target, std::move(done));
}

}  // namespace olvex::shell::bridge
