#pragma once
// The local browser proxy: an HTTP/1.x forward proxy on 127.0.0.1, port 17880, while GitHub
// acceleration runs. CONNECTs to port 443 of GitHub's hosts go through a tunnel of the
// community's GitHub proxy server (github_tunnel.hpp); every other request is connected
// directly. Nothing is looked at past the request head: TLS runs end to end.
//
//   auto proxy = bind_browser_proxy(runtime, "203.0.113.5:8443", "Basic ...");
//   co_await stop_browser_proxy(std::move(*proxy));   // every open connection is cut
//
// Dropping a proxy without stopping it cancels its loop and connections without waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
class Sleeper;
}  // namespace olvex::runtime

namespace olvex::accelerator {

inline constexpr std::uint16_t kBrowserProxyPort = 17880;
// A tunnel without a byte either way for this long is closed on both sides: a silent upstream
// would otherwise keep it, and its two descriptors, for good. Browsers drop an idle connection
// of their own well within it (one to five minutes) and open a new one when they need it.
inline constexpr std::chrono::minutes kTunnelIdleLimit{5};
// At most this many connections at once. A browser opens a few dozen to a proxy at most
// (Firefox and Chromium keep to 32 at a time per proxy); beyond the cap the connection that has
// gone longest without a byte is closed to make room.
inline constexpr std::size_t kMaxProxyConnections = 128;
// And never more than this part of the process's descriptor limit (two descriptors for each
// connection), so the proxy can never take the descriptors a settings save, a download or the
// stop needs: with the common limit of 1,024, 64 connections.
inline constexpr std::size_t kProxyDescriptorShare = 8;

class BrowserProxy {
 public:
  struct Shared;

  explicit BrowserProxy(std::shared_ptr<Shared> shared) noexcept;
  BrowserProxy(BrowserProxy&& other) noexcept = default;
  BrowserProxy& operator=(BrowserProxy&& other) noexcept;
  ~BrowserProxy();

  // Connections whose tasks have not ended yet.
  std::size_t open_connections() const;
  // How many connections it holds at once (kMaxProxyConnections, kProxyDescriptorShare).
  std::size_t connection_cap() const;

 private:
  friend boost::asio::awaitable<void> stop_browser_proxy(BrowserProxy proxy);
  void cancel() noexcept;
  std::shared_ptr<Shared> shared_;
};

// Serves only connections whose peer socket belongs to this process's user; any other is
// closed before a byte is read or written. Listens on 127.0.0.1 (SO_REUSEADDR, so a port left in TIME_WAIT is taken again; never
// SO_REUSEPORT, so a port another process serves is refused) and starts the accept loop. The
// time limits wait on `sleeper`.
utils::Result<BrowserProxy, utils::IoError> bind_browser_proxy(runtime::Runtime& runtime, std::string proxy_address,
                                                               std::string authorization, runtime::Sleeper& sleeper);

// Ends the accept loop and every connection, and returns once all of them have ended.
boost::asio::awaitable<void> stop_browser_proxy(BrowserProxy proxy);

}  // namespace olvex::accelerator
