#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "accelerator/acceleration_service.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/url/url.hpp"

namespace olvex::accelerator {

namespace {

namespace asio = boost::asio;
namespace net = tasks::net;

constexpr auto kProbeTimeLimit = std::chrono::seconds(15);

asio::awaitable<HostLatency> probe_github_host(net::HttpClient client, std::string host_name, runtime::Sleeper& sleeper) {
  HostLatency row{host_name, std::nullopt, false, std::nullopt};
  const std::string address = "https://" + host_name + "/";
  auto url = utils::url::Url::parse(address);
  if (!url) {
    row.error = olvex_message(url.error()) + ": ";
    co_return row;
  }
  const auto started = std::chrono::steady_clock::now();
  auto sent = co_await runtime::with_timeout(client.send(net::Request::head(*url)), kProbeTimeLimit, sleeper);
  const net::HttpError timed_out = net::HttpError::timed_out_error(address);
  const net::HttpError* failure = !sent ? &timed_out : (!*sent ? &sent->error() : nullptr);
  if (failure != nullptr) {
    row.error = failure->to_string() + ": " + failure->cause;
    co_return row;
  }
  (*sent)->cancel();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  row.available = true;
  row.latency_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  co_return row;
}

}  // namespace

asio::awaitable<std::vector<HostLatency>> test_acceleration_latency(bool running, bool github_enabled,
                                                                    const AccelerationHost& host) {
  std::vector<HostLatency> rows;
  if (!github_enabled) co_return rows;
  const std::vector<std::string> hosts = utils::addresses::endpoints().github_latency_hosts;
  net::ClientOptions options;
  options.routing = host.routing;
  if (running) options.proxy = "http://127.0.0.1:" + std::to_string(kBrowserProxyPort);
  auto client = net::HttpClient::build(host.runtime.executor(), std::move(options));
  if (!client) {
    for (const std::string& name : hosts) rows.push_back({name, std::nullopt, false, client.error().to_string()});
    co_return rows;
  }
  std::vector<runtime::JoinHandle<HostLatency>> probes;
  probes.reserve(hosts.size());
  for (const std::string& name : hosts) probes.push_back(host.runtime.spawn(probe_github_host(*client, name, host.sleeper)));
  for (auto& probe : probes) {
    auto row = co_await std::move(probe).join();
    if (row) rows.push_back(std::move(*row));
  }
  co_return rows;
}

}  // namespace olvex::accelerator
