// What a bridge WebSocket writes: its outbox, one message at a time.

#include "shell/bridge/bridge_page_socket.hpp"

namespace olvex::shell::bridge {

void Connection::pump() {
  if (!accepted_ || writing_ || closed_ || outbox_.empty()) return;
  writing_ = true;
  ws_->async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (ec) {
      self->closed_ = true;
      return;
    }
    self->outbox_bytes_ -= self->outbox_.front().size();
    self->outbox_.pop_front();
    self->pump();
  });
}

}  // namespace olvex::shell::bridge
