#pragma once
// The WebSocket a bridge connection becomes. Its handshake, its reads and its writes are
// compiled in files of their own (bridge_socket_accept.cpp, bridge_socket.cpp,
// bridge_socket_write.cpp): Beast's WebSocket templates are most of the bridge's compile time.
// The stream is built without permessage-deflate: the bridge never enables it, so it was never
// negotiated, and leaving it out spares every operation the compression code.

#include <boost/beast/websocket/stream.hpp>

#include "shell/bridge/bridge_server_impl.hpp"

namespace olvex::shell::bridge {

struct PageSocket : beast::websocket::stream<beast::tcp_stream, false> {
  using beast::websocket::stream<beast::tcp_stream, false>::stream;
};

// The server side of the handshake, answering `request`.
asio::awaitable<beast::error_code> accept_page_socket(PageSocket& socket, const Request& request);

}  // namespace olvex::shell::bridge
