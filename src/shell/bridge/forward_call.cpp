#include "shell/bridge/forward_call.hpp"

#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/request_guard.hpp"
#include "shell/bridge/web_socket.hpp"
#include "shell/bridge/wire.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The id of the one call; any id would do, the connection carries nothing else of ours.
constexpr std::string_view kCallId = "1";

utils::Result<ForwardedAnswer, ForwardError> not_sent(std::string message) {
  return utils::fail(ForwardError{ForwardFailure::NotSent, std::move(message)});
}

// A time limit on what waits on the socket: when it runs out the socket is closed, which ends
// every operation on it. Stopped by the last handler, so that io_context::run() returns then.
class Deadline {
 public:
  Deadline(asio::io_context& io, tcp::socket& socket) : timer_(io), socket_(socket) {}

  void start(std::chrono::steady_clock::duration limit) {
    stopped_ = false;
    timer_.expires_after(limit);
    timer_.async_wait([this](beast::error_code ec) {
      // A timer that ran out as the last operation ended may still be queued after stop().
      if (ec || stopped_) return;
      timed_out_ = true;
      beast::error_code ignored;
      socket_.close(ignored);
    });
  }
  void stop() {
    stopped_ = true;
    timer_.cancel();
  }
  bool timed_out() const noexcept { return timed_out_; }

 private:
  asio::steady_timer timer_;
  tcp::socket& socket_;
  bool stopped_ = false;
  bool timed_out_ = false;
};

}  // namespace

utils::Result<ForwardedAnswer, ForwardError> forward_call(const DescriptorInfo& bridge, std::string_view command,
                                                         const json::Value& payload,
                                                         std::chrono::milliseconds connect_limit) {
  asio::io_context io;
  WebSocket ws(io.get_executor());
  const std::string host = std::string(kLoopbackAddress) + ":" + std::to_string(bridge.port);
  ws.handshake_authorization("Bearer " + bridge.secret);
  ws.read_message_max(0);

  // Connect and handshake within the limit.
  std::optional<beast::error_code> opened;
  WebSocket::HttpResponse refusal;
  Deadline deadline(io, ws.socket());
  deadline.start(connect_limit);
  const tcp::endpoint endpoint(asio::ip::make_address_v4(kLoopbackAddress), bridge.port);
  ws.socket().async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      opened = ec;
      deadline.stop();
      return;
    }
    ws.start_handshake(refusal, host, std::string(kBridgeSocketPath) + "?window=main", [&](beast::error_code hec) {
      opened = hec;
      deadline.stop();
    });
  });
  io.run();
  if (!opened || *opened) {
    // The same words a timed-out Beast stream reports.
    std::string why = opened ? opened->message() : "no answer";
    if (deadline.timed_out()) why = beast::error_code(beast::error::timeout).message();
    if (refusal.result_int() != 0 && refusal.result_int() != 101)
      return not_sent("the launcher's bridge refused the connection (HTTP " + std::to_string(refusal.result_int()) + ")");
    return not_sent("cannot reach the launcher's bridge on port " + std::to_string(bridge.port) + ": " + why);
  }

  std::string request = "{\"id\":";
  request.append(kCallId);
  request.append(",\"cmd\":");
  {
    json::Writer w(request);
    w.string(command);
  }
  request.append(",\"args\":");
  {
    json::Writer w(request);
    w.value(payload);
  }
  request.push_back('}');

  ws.text(true);
  std::optional<beast::error_code> sent;
  io.restart();
  ws.start_write(request, [&](beast::error_code ec, std::size_t) { sent = ec; });
  io.run();
  if (!sent || *sent) {
    return utils::fail(ForwardError{ForwardFailure::NoAnswer,
                                    "the call could not be sent: " + (sent ? sent->message() : std::string("no answer"))});
  }

  beast::flat_buffer buffer;
  for (;;) {
    std::optional<beast::error_code> read;
    buffer.clear();
    io.restart();
    ws.start_read(buffer, [&](beast::error_code ec, std::size_t) { read = ec; });
    io.run();
    if (!read || *read) {
      return utils::fail(ForwardError{ForwardFailure::NoAnswer,
                                      "the connection ended: " + (read ? read->message() : std::string("no answer"))});
    }
    const std::string text = beast::buffers_to_string(buffer.data());
    // Events, channel messages and the answers of nobody else's calls pass by.
    const auto id = member_text(text, "id");
    if (!id || *id != kCallId) continue;
    std::optional<ForwardedAnswer> answer;
    if (auto ok = member_text(text, "ok")) {
      answer = ForwardedAnswer{true, std::string(*ok)};
    } else if (auto err = member_text(text, "err")) {
      answer = ForwardedAnswer{false, std::string(*err)};
    }
    if (!answer) continue;
    // A polite close, but never a wait on an owner that does not take part in it.
    io.restart();
    deadline.start(std::chrono::seconds(1));
    ws.start_close([&](beast::error_code) { deadline.stop(); });
    io.run();
    return std::move(*answer);
  }
}

}  // namespace olvex::shell::bridge
