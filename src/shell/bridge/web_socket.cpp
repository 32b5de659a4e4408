// The WebSocket itself and its settings; each operation has a file of its own.
#include "shell/bridge/web_socket.hpp"

#include "shell/bridge/web_socket_stream.hpp"

namespace olvex::shell::bridge {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

WebSocket::WebSocket(boost::asio::ip::tcp::socket&& socket) : stream_(std::make_unique<Stream>(std::move(socket))) {}

WebSocket::WebSocket(const boost::asio::any_io_executor& executor) : stream_(std::make_unique<Stream>(executor)) {}

// Defined here, where Stream is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
WebSocket::~WebSocket() = default;

boost::asio::ip::tcp::socket& WebSocket::socket() noexcept { return stream_->next_layer(); }

void WebSocket::keep_alive_pings() {
  // set_option replaces the limits as a whole, so the suggested set is the starting point and only
  // its ping switch is touched.
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.keep_alive_pings = true;
  stream_->set_option(timeouts);
}

void WebSocket::handshake_authorization(std::string value) { handshake_fields({{"Authorization", std::move(value)}}); }

void WebSocket::handshake_fields(std::vector<std::pair<std::string, std::string>> fields) {
  // The decorator runs when the handshake request is built, after this call has returned, so it
  // owns the fields. The stream holds one decorator: a later call, handshake_authorization
  // included, drops the fields set before.
  stream_->set_option(websocket::stream_base::decorator([fields = std::move(fields)](websocket::request_type& req) {
    for (const auto& [name, value] : fields) req.set(name, value);
  }));
}

void WebSocket::read_message_max(std::size_t bytes) { stream_->read_message_max(bytes); }

void WebSocket::text(bool on) { stream_->text(on); }

bool WebSocket::got_text() const { return stream_->got_text(); }

}  // namespace olvex::shell::bridge
