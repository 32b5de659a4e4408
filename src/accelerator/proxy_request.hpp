#pragma once
// What the local browser proxy makes of a client's request head: the pure half of one proxied
// connection. Every refusal is an IoError of kind InvalidInput ("Invalid proxy request"), the
// kind that earns the client the bad-request answer.

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator {

inline constexpr std::string_view kTunnelReadyAnswer = "HTTP/1.1 200 Connection Established\r\nProxy-Agent: OLVEX\r\n\r\n";
inline constexpr std::string_view kBadRequestAnswer = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kBadGatewayAnswer = "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n";

inline constexpr std::size_t kProxyHeadLimit = 65536;
inline constexpr std::string_view kInvalidProxyRequest = "Invalid proxy request";

struct ProxyRequest {
  std::string method;   // as sent
  std::string version;  // "HTTP/1.0" or "HTTP/1.1"
  bool tunnel = false;  // CONNECT, in any letter case
  std::string host;     // the URL's host, normalised (lowercase, an IPv6 address in brackets)
  std::uint16_t port = 0;
  // "host:port", what the proxy connects to.
  std::string authority;
  // The path with "?" and the query when there is one; "/" for a tunnel.
  std::string path_and_query;
};

// Whether the head is complete: it ends with CR LF CR LF or with LF LF.
bool is_complete_head(std::string_view head) noexcept;

utils::Result<ProxyRequest, utils::IoError> parse_proxy_request(std::string_view head);

// The head sent upstream for a plain request: its request line in origin form, "Host" with the
// port, "Connection: close", then the client's other lines unchanged, without its Host,
// Connection, Proxy-Connection and Proxy-Authorization lines.
utils::Result<std::string, utils::IoError> forwarded_head(const ProxyRequest& request, std::string_view head);

// The answer a failure earns: bad request for the invalid-input kind, else bad gateway.
std::string_view failure_answer(const utils::IoError& error) noexcept;

}  // namespace olvex::accelerator
