#pragma once
// The WebSocket client of forward_call. Its operations are compiled in files of their own
// (forward_call.cpp: the connection and the handshake; forward_socket_read.cpp: the reads and
// the close; forward_socket_write.cpp: the write): Beast's WebSocket templates are most of
// what the client costs to compile. Included only by those files. Built without
// permessage-deflate, which the client never offers.

#include <functional>
#include <string>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace olvex::shell::bridge {

struct ForwardSocket : boost::beast::websocket::stream<boost::beast::tcp_stream, false> {
  using boost::beast::websocket::stream<boost::beast::tcp_stream, false>::stream;
};

using ForwardDone = std::function<void(boost::beast::error_code)>;

// Each starts one operation on the socket's executor; `done` is called when it has ended.
void start_forward_read(ForwardSocket& ws, boost::beast::flat_buffer& buffer, ForwardDone done);
void start_forward_close(ForwardSocket& ws);
void start_forward_write(ForwardSocket& ws, const std::string& text, ForwardDone done);

}  // namespace olvex::shell::bridge
