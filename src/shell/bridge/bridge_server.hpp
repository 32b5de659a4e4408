#pragma once
// Bridge: the pages' way to the native side. An HTTP and WebSocket server on 127.0.0.1 at an
// ephemeral port that serves the page table and carries the messages of wire.hpp.
//
// It serves the launcher's own user alone: a connection whose peer socket is another user's,
// or whose owner cannot be found, is closed as it is accepted, unanswered, with a log line
// (platform/tcp_peer_owner.hpp). Every request must name the bridge in its Host header, carry
// the bridge's own Origin when it carries one, and prove itself: native clients send
// "Authorization: Bearer <secret>"; pages carry the session cookie set when their one-time page
// address (page_url) was first opened.
// A WebSocket opened by a page must carry the bridge's Origin and is bound to the window label
// its session was made for; its calls reach the application as calls of that window's page.
// A native client's WebSocket is a command-line caller for the window it names in "?window="
// ("main" by default), which must exist.
//
//   GET /<page path>?window=<label>&ticket=<t>   -> 303 to "?window=<label>", sets the cookie
//   GET /<page path> (cookie or bearer)          -> the page (Brotli when the client takes it)
//   GET /__olvex/bridge?window=<label> (upgrade) -> the WebSocket
//
// A request head larger than 16 KiB is answered 431 and a body larger than 64 KiB 413, each
// with "Connection: close". A connection has a few seconds to show its credentials; those that
// have not are few and the oldest give way to new ones (BridgeOptions), so that no number of
// idle or half-sent connections keeps the user's own clients out.
//
// Nothing the bridge does writes request addresses, cookies or credentials anywhere.
// The bridge runs on the runtime it is given; stop() (or destruction) closes every connection
// and returns when they have ended.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/page_table.hpp"
#include "shell/bridge/secret.hpp"
#include "shell/bridge/sessions.hpp"
#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
}

namespace olvex::shell {
class AppHandle;
}

namespace olvex::shell::bridge {

inline constexpr std::string_view kBridgeSocketPath = "/__olvex/bridge";

// What the bridge needs of the application.
struct BridgeHost {
  // Carries out one call. Called from the bridge's connections (runtime workers).
  std::function<void(Invocation call, Responder responder)> invoke;
  std::function<SinkId(EventSink sink)> subscribe;
  std::function<void(SinkId id)> unsubscribe;
  // The page path of the window with that label, or nothing when there is no such window or
  // it shows an external address.
  std::function<std::optional<std::string>(std::string_view label)> window_page;
};

// The application's: calls are carried out on the main thread's loop through
// shell::handle_invocation; events come from the application's sinks; windows are the
// application's open windows.
BridgeHost host_for(const AppHandle& app);

struct BridgeOptions {
  PageTable pages = PageTable::embedded();
  // 0: an ephemeral port.
  std::uint16_t port = 0;
  std::chrono::steady_clock::duration ticket_lifetime = SessionTable::kDefaultTicketLifetime;
  // Larger WebSocket messages close the connection.
  std::size_t max_message_bytes = 16u << 20;
  // A connection whose unsent messages pass this is closed (a page that stopped reading).
  std::size_t max_outbox_bytes = 64u << 20;
  // How long a connection that has shown its credentials may take to send a complete HTTP
  // request.
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(30);
  // How long a new connection may take to send its first request, credentials included.
  std::chrono::steady_clock::duration head_timeout = std::chrono::seconds(5);
  // Connections that have not shown credentials yet. Any program of the user's (a web page in
  // a browser among them) can open them, and they cannot be told apart: when the room is full
  // the oldest of them is closed to let the newest in, and a client that sends its request at
  // once is always heard.
  std::size_t max_waiting_connections = 64;
  // Room kept for connections that have shown the bridge's credentials (the user's pages and
  // tools), which waiting connections never take.
  std::size_t max_authenticated_connections = 256;
};

class Bridge {
 public:
  // Listens at once; fails with the system's text when the port cannot be had. Without a
  // secret a new one is drawn.
  static utils::Result<std::unique_ptr<Bridge>, std::string> start(
      runtime::Runtime& runtime, BridgeHost host, BridgeOptions options = {},
      std::optional<Secret> secret = std::nullopt);

  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  std::uint16_t port() const noexcept;
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  const Secret& secret() const noexcept;

  // A one-time address of the window's page; fails when the window does not exist or shows an
  // external address.
  utils::Result<std::string, std::string> page_url(std::string_view window_label);

  // Closes the listener and every connection and waits for them to end. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit Bridge(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace olvex::shell::bridge
