// What a WebSocket reads (see web_socket.hpp).
#include "shell/bridge/web_socket_stream.hpp"

namespace olvex::shell::bridge {

void WebSocket::start_read(boost::beast::flat_buffer& buffer, Transferred done) {
  done.fall_back_to(stream_->get_executor());
  stream_->async_read(buffer, std::move(done));
}

}  // namespace olvex::shell::bridge
