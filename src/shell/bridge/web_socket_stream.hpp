#pragma once
// The Beast stream behind WebSocket. Included only by web_socket*.cpp.

#include <boost/beast/websocket/stream.hpp>

#include "shell/bridge/web_socket.hpp"

namespace olvex::shell::bridge {

struct WebSocket::Stream : boost::beast::websocket::stream<boost::asio::ip::tcp::socket, false> {
  using boost::beast::websocket::stream<boost::asio::ip::tcp::socket, false>::stream;
};

}  // namespace olvex::shell::bridge
