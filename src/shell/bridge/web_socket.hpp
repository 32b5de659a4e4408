#pragma once
// A WebSocket over a TCP socket, for the bridge's connections and the forwarded call's client,
// behind functions that are not templates. Beast's WebSocket stream and its operations are
// instantiated once each, in web_socket*.cpp (one operation to a file: they are the heaviest
// templates we compile), for one handler type; the files that use a WebSocket include only
// this header. The stream is built without permessage-deflate, which neither side ever
// enables, and on the plain socket rather than Beast's tcp_stream: the WebSocket keeps its own
// time limits, and every operation on a tcp_stream carries that stream's timer code as well.
//
// Each start_* begins one operation and calls `done` when it has ended, on the handler's
// associated executor (the stream's own for a plain function object). The async_* forms take any
// completion token, so a coroutine can co_await them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/bridge/socket_completion.hpp"

namespace olvex::shell::bridge {

class WebSocket {
 public:
  using Done = SocketCompletion<void(boost::beast::error_code)>;
  // With the bytes of the message read or written.
  using Transferred = SocketCompletion<void(boost::beast::error_code, std::size_t)>;
  using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
  using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

  // The server side: takes over the socket of an HTTP connection whose upgrade request has
  // been read.
  explicit WebSocket(boost::asio::ip::tcp::socket&& socket);
  // The client side, not connected yet.
  explicit WebSocket(const boost::asio::any_io_executor& executor);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // The socket beneath: its connect and close.
  boost::asio::ip::tcp::socket& socket() noexcept;

  // The server's suggested time limits (handshake, close, a silent peer), with pings while the
  // peer is quiet. Without them there are none.
  void keep_alive_pings();
  // The Authorization field of the client's handshake request.
  void handshake_authorization(std::string value);
  // Fields of the client's handshake request, set in this order (a later one replaces an
  // earlier one of the same name, Authorization included).
  void handshake_fields(std::vector<std::pair<std::string, std::string>> fields);
  // 0: no limit.
  void read_message_max(std::size_t bytes);
  // Whether writes send text messages (else binary).
  void text(bool on);
  // Whether the last message read was a text message.
  bool got_text() const;

  // The server's handshake, answering `request`; the request must outlive the operation.
  void start_accept(const HttpRequest& request, Done done);
  // The client's; `answer` receives the server's answer (a refusal's status too).
  void start_handshake(HttpResponse& answer, std::string_view host, std::string_view target, Done done);
  // One whole message into `buffer`.
  void start_read(boost::beast::flat_buffer& buffer, Transferred done);
  // One message of `data`, which must stay alive until `done`.
  void start_write(std::string_view data, Transferred done);
  // A close frame with the normal code, then the wait for the peer's.
  void start_close(Done done);

  template <class Token>
  auto async_accept(const HttpRequest& request, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code)>(
        [this](Done done, const HttpRequest* req) { start_accept(*req, std::move(done)); }, token, &request);
  }
  template <class Token>
  auto async_read(boost::beast::flat_buffer& buffer, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [this](Transferred done, boost::beast::flat_buffer* into) { start_read(*into, std::move(done)); }, token,
        &buffer);
  }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace olvex::shell::bridge
