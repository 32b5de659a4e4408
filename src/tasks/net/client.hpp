#pragma once
// An HTTP client on libcurl: one curl multi handle per client, driven by the Asio event loop
// on a strand of the executor it was built with (socket readiness and curl's timer, no polling
// and no thread of its own). A client is a cheap handle; copies share one connection pool.
//
// Only http and https are spoken, for redirects too; TLS peers are always verified. Every
// client applies the process routing (see routing.hpp) unless its options bring their own.
// Clients must be dropped before the io_context that runs them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tasks/net/headers.hpp"
#include "tasks/net/http_error.hpp"
#include "tasks/net/request.hpp"
#include "tasks/net/response.hpp"
#include "tasks/net/routing.hpp"

namespace olvex::tasks::net {

namespace detail {
class ClientCore;
// The client's curl multi handles (client.cpp).
struct Lanes;
}

struct ClientOptions {
  std::optional<std::string> user_agent;
  // Zero means no limit of the client's own.
  std::chrono::milliseconds connect_timeout{0};
  // The longest wait for the response head or for the next piece of the body.
  std::chrono::milliseconds read_timeout{0};
  // The longest a whole exchange may take, from sending the request to the end of its body,
  // the redirects the client follows included: a server that sends a byte now and then, each
  // within the read limit, cannot hold a request open without end.
  std::chrono::milliseconds total_timeout{0};
  std::chrono::seconds tcp_keepalive{0};
  // "http://host:port" or "socks5h://host:port" (names resolved by the proxy), for every
  // request. Without one, no proxy is used (proxy variables of the environment are ignored).
  std::optional<std::string> proxy;
  // Ask for compressed bodies and decode them.
  bool decompress = false;
  // Redirects followed by the client; at most max_redirects of them.
  bool follow_redirects = true;
  int max_redirects = 10;
  bool https_only = false;
  // Sent with every request, before the request's own headers.
  Headers default_headers;
  // None: the routing of the process environment.
  std::optional<Routing> routing;
};

class HttpClient {
 public:
  // Fails with a builder error when an option cannot be used: a proxy that is not an
  // http:// or socks5h:// URL, a user agent that is no valid header value, an extra CA file
  // that cannot be read.
  static HttpResult<HttpClient> build(boost::asio::any_io_executor executor, ClientOptions options);

  // Sends the request and completes with the response head (the body still to be read), or
  // with the error. Cancelling the awaiting operation ends the transfer.
  // The operation keeps the client's internals alive by itself; the handle may go first.
  boost::asio::awaitable<HttpResult<Response>> send(Request request) const;

  const ClientOptions& options() const noexcept;
  const boost::asio::any_io_executor& executor() const noexcept;

 private:
  explicit HttpClient(std::shared_ptr<detail::Lanes> lanes) : lanes_(std::move(lanes)) {}
  // `counted`: the core already counts the first transfer as running (lanes pick it so).
  static boost::asio::awaitable<HttpResult<Response>> send_on(std::shared_ptr<detail::ClientCore> core,
                                                              Request request, bool counted);
  std::shared_ptr<detail::Lanes> lanes_;
};

// Where a redirect response leads: the Location header (visible ASCII only) resolved against
// the current URL, if the status is 301, 302, 303, 307 or 308 and the target is http or https.
std::optional<utils::url::Url> redirect_target(std::uint16_t status, const Headers& headers,
                                               const utils::url::Url& current);

// The Referer for a request that a redirect from `previous` led to: the previous URL without
// credentials and fragment; none from https to http.
std::optional<std::string> redirect_referer(const utils::url::Url& previous, const utils::url::Url& next);

// Header names that are not sent on after a redirect to another host or port.
bool is_sensitive_header(std::string_view name) noexcept;

}  // namespace olvex::tasks::net
