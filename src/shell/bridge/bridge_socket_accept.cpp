// The handshake of a bridge WebSocket.

#include "shell/bridge/bridge_page_socket.hpp"

namespace olvex::shell::bridge {

asio::awaitable<beast::error_code> accept_page_socket(PageSocket& socket, const Request& request) {
  auto [error] = co_await socket.async_accept(request, kUseTuple);
  co_return error;
}

}  // namespace olvex::shell::bridge
