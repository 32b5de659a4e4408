#pragma once
// GitHub resource acceleration: the service behind the four commands of the settings page. A
// start reads where the community's GitHub proxy is, proves the proxy takes the launcher's key
// and reaches GitHub, runs the local browser proxy and points the system proxy at it; a stop
// undoes that in reverse. The service lives behind an asynchronous mutex for the whole run
// (ManagedResourceAcceleration); start and stop hold it throughout.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/browser_proxy.hpp"
#include "accelerator/system_proxy.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/join_handle.hpp"
#include "tasks/net/routing.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::runtime {
class Runtime;
class Sleeper;
}  // namespace olvex::runtime

namespace olvex::accelerator {

inline constexpr std::string_view kGithubStatusPath = "/api/resource-acceleration/github/status";

struct ResourceAccelerationStatus {
  bool running = false;
  bool loading = false;
  bool github_enabled = false;
  std::uint32_t hosts_total = 0;
  std::uint32_t hosts_completed = 0;
  std::optional<std::uint64_t> started_at;

  friend bool operator==(const ResourceAccelerationStatus&, const ResourceAccelerationStatus&) = default;
};
OLVEX_RECORD_DECLARE(ResourceAccelerationStatus)

struct HostLatency {
  std::string host;
  std::optional<std::uint64_t> latency_ms;
  bool available = false;
  std::optional<std::string> error;
};
OLVEX_RECORD_DECLARE(HostLatency)

// The community web service's status document for the GitHub proxy.
struct ProxyEndpoint {
  std::string host;
  std::uint16_t port = 0;
  bool configured = false;
};
OLVEX_RECORD_DECLARE(ProxyEndpoint)
struct ProxyStatus {
  bool proxy_enabled = false;
  ProxyEndpoint browser_proxy;
};
OLVEX_RECORD_DECLARE(ProxyStatus)

class ResourceAccelerationService {
 public:
  std::optional<std::uint64_t> started_at;
  std::optional<SystemProxySnapshot> snapshot;
  std::optional<std::filesystem::path> record_path;
  // Sending true on the supervisor signal is aborting the supervisor task.
  std::optional<runtime::AbortHandle> supervisor_signal;
  std::optional<runtime::JoinHandle<void>> supervisor_task;
  std::optional<BrowserProxy> proxy;
  bool github_enabled = false;

  bool running() const noexcept { return supervisor_task.has_value(); }
  ResourceAccelerationStatus status() const;
};

using ManagedResourceAcceleration = runtime::AsyncMutex<ResourceAccelerationService>;

// What the service works with: the launcher's own in a run, fakes in tests.
struct AccelerationHost {
  runtime::Runtime& runtime;
  runtime::Sleeper& sleeper;
  SystemProxySite system_proxy;
  // The application's local data folder, where the record lives.
  std::function<utils::Result<std::filesystem::path, std::string>()> local_data_dir;
  // The build's GitHub proxy key (surrounding white space is dropped).
  std::string github_proxy_key;
  // None: the process routing.
  std::optional<tasks::net::Routing> routing;
};

// The key this launcher was built with (OLVEX_GITHUB_PROXY_KEY); empty when none was set.
std::string_view built_github_proxy_key() noexcept;

// "Basic " and the Base64 of "olvex:" and the trimmed key.
std::string proxy_authorization(std::string_view key);
// The address text of the community's proxy server: "host:port", "[v6]:port".
utils::Result<std::string, std::string> proxy_public_address(std::string_view host, std::uint16_t port);
// Milliseconds since 1970 (0 before it).
std::uint64_t unix_time_millis();

boost::asio::awaitable<utils::Result<ResourceAccelerationStatus, std::string>> start_acceleration_service(
    ResourceAccelerationService& service, AccelerationHost& host, bool github_enabled);
boost::asio::awaitable<utils::Result<ResourceAccelerationStatus, std::string>> stop_acceleration_service(
    ResourceAccelerationService& service, AccelerationHost& host);
// Probes GitHub's hosts, through the local proxy while the service runs.
boost::asio::awaitable<std::vector<HostLatency>> test_acceleration_latency(bool running, bool github_enabled,
                                                                           const AccelerationHost& host);

}  // namespace olvex::accelerator
