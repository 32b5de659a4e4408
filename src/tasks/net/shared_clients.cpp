#include "tasks/net/shared_clients.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace olvex::tasks::net {

namespace {

// Every request names a server that may be slow or hostile; these bound how long any of them
// can keep a caller (and the page behind it) waiting. A connection or a silence of 10 s means
// the server is gone for a page's purposes, and the small documents the shared clients carry
// come whole within 30 s on any usable line.
constexpr std::chrono::seconds kConnectLimit{10};
constexpr std::chrono::seconds kReadLimit{10};
constexpr std::chrono::seconds kWholeLimit{30};
// The transfer client carries modpack publishing's uploads of large parts: ten minutes for one.
constexpr std::chrono::seconds kTransferWholeLimit{600};
constexpr std::chrono::seconds kKeepAlive{10};

// Runs of the whole launcher against loopback fakes that drip their answers would otherwise
// wait out the real limits, case by case: OLVEX_HTTP_LIMIT_DIVISOR divides every time limit of
// the shared and transfer clients (not the keep-alive). Unset or not a number from 1 to
// kLargestDivisor, the limits stand as they are.
constexpr std::string_view kLimitDivisorVariable = "OLVEX_HTTP_LIMIT_DIVISOR";
// Past a thousandth, a 10 s limit is below 10 ms: no loopback exchange is that steady.
constexpr unsigned kLargestDivisor = 1000;

unsigned limit_divisor() {
  const char* text = std::getenv(std::string(kLimitDivisorVariable).c_str());
  if (text == nullptr) return 1;
  unsigned value = 0;
  const std::string_view digits(text);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > kLargestDivisor) return 1;
  return value;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit, unsigned divisor) { return limit / divisor; }

void apply_change(ClientOptions& options, SharedClientKind kind) {
  switch (kind) {
    case SharedClientKind::Plain: options.decompress = false; break;
    case SharedClientKind::Campus: options.decompress = true; break;
    case SharedClientKind::NoRedirect: options.follow_redirects = false; break;
    case SharedClientKind::Api: options.decompress = true; break;
  }
}

}  // namespace

std::optional<std::string> configured_proxy(const ClientSettings& settings) {
  if (!settings.proxy_enabled) return std::nullopt;
  std::string url = (settings.proxy_type == "http" ? "http://" : "socks5h://") + settings.proxy_host + ":" +
                    std::to_string(settings.proxy_port);
  auto parsed = utils::url::Url::parse(url);
  if (!parsed || parsed->host().empty() || !parsed->port() || parsed->path() != (parsed->scheme() == "http" ? "/" : "")) {
    return std::nullopt;
  }
  return url;
}

ClientOptions common_client_options(const std::optional<ClientSettings>& settings) {
  ClientOptions options;
  const unsigned divisor = limit_divisor();
  options.connect_timeout = scaled(kConnectLimit, divisor);
  options.tcp_keepalive = kKeepAlive;
  options.read_timeout = scaled(kReadLimit, divisor);
  options.total_timeout = scaled(kWholeLimit, divisor);
  options.follow_redirects = true;
  options.max_redirects = 10;
  if (settings) {
    std::string agent = "Olvex/" + settings->launcher_version;
    if (is_valid_header_value(agent)) options.user_agent = agent;
    options.proxy = configured_proxy(*settings);
  }
  return options;
}

HttpResult<HttpClient> build_shared_client(boost::asio::any_io_executor executor,
                                           const std::optional<ClientSettings>& settings, SharedClientKind kind) {
  ClientOptions options = common_client_options(settings);
  apply_change(options, kind);
  auto client = HttpClient::build(executor, std::move(options));
  if (client) return client;
  ClientOptions defaults;
  apply_change(defaults, kind);
  return HttpClient::build(executor, std::move(defaults));
}

HttpResult<HttpClient> build_transfer_client(boost::asio::any_io_executor executor,
                                             const std::optional<ClientSettings>& settings) {
  ClientOptions options;
  const unsigned divisor = limit_divisor();
  options.connect_timeout = scaled(kConnectLimit, divisor);
  options.tcp_keepalive = kKeepAlive;
  options.read_timeout = scaled(kReadLimit, divisor);
  options.total_timeout = scaled(kTransferWholeLimit, divisor);
  options.follow_redirects = false;
  options.https_only = true;
  options.decompress = false;
  if (settings) options.proxy = configured_proxy(*settings);
  auto client = HttpClient::build(executor, std::move(options));
  if (client) return client;
  return HttpClient::build(executor, ClientOptions{});
}

}  // namespace olvex::tasks::net
