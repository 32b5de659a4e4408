#include "tasks/net/shared_clients.hpp"

namespace olvex::tasks::net {

using namespace std::chrono_literals;

namespace {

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
  options.connect_timeout = 10s;
  options.tcp_keepalive = 10s;
  options.read_timeout = 30s;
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
  options.connect_timeout = 10s;
  options.tcp_keepalive = 10s;
  options.read_timeout = 600s;
  options.follow_redirects = false;
  options.https_only = true;
  options.decompress = false;
  if (settings) options.proxy = configured_proxy(*settings);
  auto client = HttpClient::build(executor, std::move(options));
  if (client) return client;
  return HttpClient::build(executor, ClientOptions{});
}

}  // namespace olvex::tasks::net
