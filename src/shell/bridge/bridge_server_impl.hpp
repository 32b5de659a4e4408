#pragma once
// The bridge's insides, shared by the files that build it: bridge_server.cpp (the listener,
// the room counts and the Bridge object), bridge_http.cpp (an HTTP connection's coroutine),
// bridge_requests.cpp (the answers to requests: pages, tickets, sessions, the WebSocket
// checks) and bridge_socket.cpp (the WebSockets, through web_socket.hpp). Each of them
// instantiates only its own part of Beast. Included only by those files: it pulls in Beast's
// HTTP messages and Asio's sockets.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/tcp_peer_owner.hpp"
#include "shell/bridge/bridge_server.hpp"
#include "shell/http_serving_rooms.hpp"

namespace olvex::shell::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

inline constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// The parts of a request target the bridge looks at.
struct Target {
  std::string path;
  std::optional<std::string> window;
  std::optional<std::string> ticket;
};

struct SocketBinding {
  std::string window_label;
  AccessData access;
};

// "<path>?window=<label>", the label percent-encoded.
std::string page_address(std::string_view path, std::string_view label);
// A text/plain answer with the bridge's headers.
Response plain_response(const Request& req, http::status status, std::string_view text);

class WebSocket;

// One accepted socket: first an HTTP connection, then possibly a WebSocket. Everything but
// send() and close() runs on the connection's strand; those two post to it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, asio::any_io_executor strand, std::size_t max_outbox);
  ~Connection();

  const asio::any_io_executor& strand() const noexcept { return strand_; }
  beast::tcp_stream& http() noexcept { return http_; }
  // Moves the HTTP connection's socket into the WebSocket (the HTTP time limit ends with it).
  WebSocket& upgrade();

  // The window label and access of a WebSocket; fixed before the connection is subscribed.
  std::string window_label;
  AccessData access;
  // Whether the connection has shown the bridge's credentials (and so holds one of the places
  // kept for them): the bridge's rooms say so under its mutex; this copy is for the
  // connection's own coroutine, and changes only on its strand.
  bool authenticated = false;

  void send(std::string text);
  void close();
  void close_now();
  void mark_closed() noexcept { closed_ = true; }
  // The handshake is done: what was queued meanwhile goes out, in order.
  void handshake_done() {
    accepted_ = true;
    pump();
  }

 private:
  void enqueue(std::string text);
  void pump();

  asio::any_io_executor strand_;
  beast::tcp_stream http_;
  std::unique_ptr<WebSocket> ws_;
  std::size_t max_outbox_;
  std::deque<std::string> outbox_;
  std::size_t outbox_bytes_ = 0;
  bool accepted_ = false;
  bool writing_ = false;
  bool closed_ = false;
};

struct Bridge::Impl : std::enable_shared_from_this<Bridge::Impl> {
  Impl(runtime::Runtime& rt, BridgeHost h, BridgeOptions o, Secret s);

  runtime::Runtime& runtime;
  BridgeHost host;
  BridgeOptions options;
  Secret secret;
  SessionTable sessions;
  asio::any_io_executor accept_strand;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  // The accept loop's alone.
  platform::OwnUserOnly own_user{"the bridge"};
  std::atomic<std::uint64_t> next_call_id{1};

  std::mutex mutex;
  std::condition_variable ended;
  // The accept loop and every connection still running.
  std::size_t live = 0;
  bool stopping = false;
  std::optional<SinkId> sink;
  std::vector<std::weak_ptr<Connection>> connections;
  // Connections that have not shown credentials yet wait; those that have are kept.
  http_serving::ConnectionRooms<Connection> rooms;
  std::vector<std::shared_ptr<Connection>> sockets;  // WebSockets, for events

  // bridge_server.cpp
  utils::Result<void, std::string> listen();
  void begin_accepting();
  void finished_one();
  bool admit(const std::shared_ptr<Connection>& connection);
  // Moves a connection that has shown credentials into the room kept for them; false when
  // that room is full (or the connection was closed to make room meanwhile).
  bool promote(const std::shared_ptr<Connection>& connection);
  void release(const std::shared_ptr<Connection>& connection);
  void stop();
  asio::awaitable<void> accept_loop();

  // bridge_http.cpp
  asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
  asio::awaitable<void> refuse_and_drain(const std::shared_ptr<Connection>& connection, http::status status,
                                         std::string_view text);

  // bridge_socket.cpp
  asio::awaitable<void> run_socket(std::shared_ptr<Connection> connection, Request request,
                                   SocketBinding binding);
  void on_message(const std::shared_ptr<Connection>& connection, const std::string& text);
  void fan_out(const OutgoingMessage& message);

  // bridge_requests.cpp
  bool shows_credentials(const Request& req) const;
  Response respond(const Request& req);
  std::variant<SocketBinding, Response> bind_socket(const Request& req);
  std::optional<Response> refuse_origin(const Request& req) const;
  Response redeem(const Request& req, const Target& target);
  std::optional<PageSession> session_for(const Request& req, std::string_view label) const;
  bool any_session(const Request& req) const;
};

}  // namespace olvex::shell::bridge
