#include "shell/bridge/forward_call.hpp"

#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "shell/bridge/bridge_server.hpp"
#include "shell/bridge/forward_socket.hpp"
#include "shell/bridge/request_guard.hpp"
#include "shell/bridge/wire.hpp"
#include "utils/json/writer.hpp"

namespace olvex::shell::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The id of the one call; any id would do, the connection carries nothing else of ours.
constexpr std::string_view kCallId = "1";

utils::Result<ForwardedAnswer, ForwardError> not_sent(std::string message) {
  return utils::fail(ForwardError{ForwardFailure::NotSent, std::move(message)});
}

}  // namespace

utils::Result<ForwardedAnswer, ForwardError> forward_call(const DescriptorInfo& bridge, std::string_view command,
                                                         const json::Value& payload,
                                                         std::chrono::milliseconds connect_limit) {
  asio::io_context io;
  ForwardSocket ws(io);
  const std::string host = std::string(kLoopbackAddress) + ":" + std::to_string(bridge.port);
  const std::string bearer = "Bearer " + bridge.secret;
  ws.set_option(websocket::stream_base::decorator([&bearer](websocket::request_type& req) {
    req.set(beast::http::field::authorization, bearer);
  }));
  ws.read_message_max(0);

  // Connect and handshake within the limit.
  std::optional<beast::error_code> opened;
  websocket::response_type refusal;
  beast::get_lowest_layer(ws).expires_after(connect_limit);
  const tcp::endpoint endpoint(asio::ip::make_address_v4(kLoopbackAddress), bridge.port);
  beast::get_lowest_layer(ws).async_connect(endpoint, [&](beast::error_code ec) {
    if (ec) {
      opened = ec;
      return;
    }
    ws.async_handshake(refusal, host, std::string(kBridgeSocketPath) + "?window=main",
                       [&](beast::error_code hec) { opened = hec; });
  });
  io.run();
  if (!opened || *opened) {
    const std::string why = opened ? opened->message() : "no answer";
    if (refusal.result_int() != 0 && refusal.result_int() != 101)
      return not_sent("the launcher's bridge refused the connection (HTTP " + std::to_string(refusal.result_int()) + ")");
    return not_sent("cannot reach the launcher's bridge on port " + std::to_string(bridge.port) + ": " + why);
  }
  beast::get_lowest_layer(ws).expires_never();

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
  start_forward_write(ws, request, [&](beast::error_code ec) { sent = ec; });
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
    start_forward_read(ws, buffer, [&](beast::error_code ec) { read = ec; });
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
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(1));
    io.restart();
    start_forward_close(ws);
    io.run();
    return std::move(*answer);
  }
}

}  // namespace olvex::shell::bridge
