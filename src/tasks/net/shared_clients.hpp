#pragma once
// The shared HTTP clients as option sets over one client type: the common settings (time
// limits, the launcher's User-Agent, the configured download proxy) and each client's one
// change. Set-up registers the plain client, CampusClient, NoRedirectClient and ApiClient;
// the transfer client of modpack publishing is built anew for each use.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/net/client.hpp"

namespace olvex::tasks::net {

// What the builders read of the launcher configuration, under its lock. None for the whole
// record means the lock was poisoned: then neither User-Agent nor proxy is set.
struct ClientSettings {
  std::string launcher_version;
  bool proxy_enabled = false;
  std::string proxy_type;  // "http", or anything else for SOCKS
  std::string proxy_host;
  std::uint16_t proxy_port = 0;
};

enum class SharedClientKind {
  Plain,       // decompression off, redirects followed
  Campus,      // decompression on
  NoRedirect,  // redirects never followed
  Api,         // decompression on
};

// The common settings: 10 s to connect, 10 s keep-alive, 10 s between pieces of an answer and
// 30 s for a whole exchange (requests that download files of any size lift the whole limit),
// redirects followed (at most 10), "Olvex/{version}" and the proxy when enabled. A User-Agent
// or proxy that cannot be used is left out without a word.
ClientOptions common_client_options(const std::optional<ClientSettings>& settings);
// The proxy URL the settings ask for: "http://host:port" or "socks5h://host:port"; none when
// disabled or when it does not make a usable URL.
std::optional<std::string> configured_proxy(const ClientSettings& settings);

// Builds one shared client; when the common settings cannot be built, the client's default
// settings with the same one change are used instead.
HttpResult<HttpClient> build_shared_client(boost::asio::any_io_executor executor,
                                           const std::optional<ClientSettings>& settings, SharedClientKind kind);
// The transfer client: 10 s connect, 10 s keep-alive, 10 s read limit, 600 s for a whole
// exchange, no redirects, https
// only, no decompression, the configured proxy, no User-Agent.
HttpResult<HttpClient> build_transfer_client(boost::asio::any_io_executor executor,
                                             const std::optional<ClientSettings>& settings);

// Named wrappers, so that the managed state tells the clients apart.
struct CampusClient {
  HttpClient client;
};
struct NoRedirectClient {
  HttpClient client;
};
struct ApiClient {
  HttpClient client;
};

}  // namespace olvex::tasks::net
