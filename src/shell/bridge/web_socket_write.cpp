// What a WebSocket writes, and its close (see web_socket.hpp).
#include <boost/asio/buffer.hpp>

#include "shell/bridge/web_socket_stream.hpp"

namespace olvex::shell::bridge {

void WebSocket::start_write(std::string_view data, Transferred done) {
  done.fall_back_to(stream_->get_executor());
  stream_->async_write(boost::asio::buffer(data), std::move(done));
}

void WebSocket::start_close(Done done) {
  done.fall_back_to(stream_->get_executor());
  stream_->async_close(boost::beast::websocket::close_code::normal, std::move(done));
}

}  // namespace olvex::shell::bridge
