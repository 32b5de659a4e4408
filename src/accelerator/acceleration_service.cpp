#include "accelerator/acceleration_service.hpp"

#include <arpa/inet.h>

#include <chrono>
#include <span>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "accelerator/github_tunnel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/ascii_case.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/base64.hpp"
#include "utils/logging/logger.hpp"
#include "utils/url/url.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::accelerator {

namespace {

namespace asio = boost::asio;
namespace net = tasks::net;

constexpr std::string_view kServiceTarget = "app_lib::accelerator::service";
constexpr std::string_view kProxyTarget = "app_lib::accelerator::browser_proxy";
constexpr auto kStatusTimeLimit = std::chrono::seconds(10);
// The status document is a few hundred bytes.
constexpr std::size_t kStatusBodyLimit = 1 << 20;
constexpr std::string_view kInvalidAddress = "vKelm 代理公网地址无效，请填写公网 IP 或域名，不含协议、路径或端口";

using Text = utils::Result<std::string, std::string>;

std::string community_origin() {
  return utils::addresses::endpoints().community_web.value_or(std::string(utils::addresses::kCommunityWebAddress));
}

std::string site_gateway_host() {
  auto url = utils::url::Url::parse(community_origin());
  return url ? url->host() : std::string();
}

bool holds_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = utils::next_utf8(text, pos);
    if (c && utils::is_unicode_white_space(*c)) return true;
  }
  return false;
}

bool is_ipv6_literal(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The body of the status document, or the start's wrapped-to-be message.
asio::awaitable<Text> fetch_status_body(net::HttpClient client, utils::url::Url url) {
  auto response = co_await client.send(net::Request::get(url));
  if (!response) co_return utils::fail("读取 vKelm 代理配置失败: " + response.error().to_string());
  if (auto status = response->error_for_status(); !status) {
    co_return utils::fail("读取 vKelm 代理配置失败: " + status.error().to_string());
  }
  auto body = co_await response->read_all(kStatusBodyLimit);
  if (!body) co_return utils::fail("vKelm 代理配置格式错误: " + body.error().to_string());
  co_return std::move(*body);
}

asio::awaitable<utils::Result<ProxyStatus, std::string>> fetch_github_proxy_status(AccelerationHost& host) {
  net::ClientOptions options;
  options.routing = host.routing;
  const std::string address = utils::addresses::endpoint_url(community_origin(), kGithubStatusPath);
  auto client = net::HttpClient::build(host.runtime.executor(), std::move(options));
  if (!client) co_return utils::fail("读取 vKelm 代理配置失败: " + client.error().to_string());
  auto url = utils::url::Url::parse(address);
  if (!url) co_return utils::fail("读取 vKelm 代理配置失败: " + olvex_message(url.error()));
  auto fetched = co_await runtime::with_timeout(fetch_status_body(std::move(*client), *url), kStatusTimeLimit, host.sleeper);
  if (!fetched) co_return utils::fail("读取 vKelm 代理配置失败: " + net::HttpError::timed_out_error(address).to_string());
  if (!*fetched) co_return utils::fail(fetched->error());
  ProxyStatus status;
  if (auto decoded = codec::decode_text(**fetched, status); !decoded) {
    co_return utils::fail("vKelm 代理配置格式错误: " + decoded.error().to_string());
  }
  co_return status;
}

// The browser proxy started against the community's proxy server, which has first shown that
// it takes the key and reaches GitHub.
asio::awaitable<utils::Result<BrowserProxy, std::string>> start_browser_proxy(AccelerationHost& host) {
  const std::string_view key = utils::trim_unicode_white_space(host.github_proxy_key);
  if (key.empty()) co_return utils::fail(std::string("此启动器未配置 GitHub 代理密钥，请使用已配置密钥的官方构建"));
  const std::string authorization = proxy_authorization(key);
  OLVEX_LOG_INFO(kProxyTarget, "Reading GitHub proxy configuration");
  auto status = co_await fetch_github_proxy_status(host);
  if (!status) co_return utils::fail(std::move(status).error());
  if (!status->proxy_enabled || !status->browser_proxy.configured) {
    co_return utils::fail(std::string("vKelm 未启用 GitHub 中转或未配置浏览器代理密钥"));
  }
  std::string proxy_host = status->browser_proxy.host;
  const std::string gateway = site_gateway_host();
  if (!gateway.empty() && utils::ascii_iequals(proxy_host, gateway)) {
    proxy_host = utils::addresses::endpoints().community_proxy_fallback_ipv4;
    OLVEX_LOG_WARN(kProxyTarget, "GitHub 代理状态仍返回站点网关，使用已验证代理地址 {}", proxy_host);
  }
  auto address = proxy_public_address(proxy_host, status->browser_proxy.port);
  if (!address) co_return utils::fail(std::move(address).error());

  OLVEX_LOG_INFO(kProxyTarget, "Verifying GitHub proxy connection");
  const std::string api_target = std::string(utils::addresses::kGithubHosts[1]) + ":443";
  auto tunnel = co_await open_github_tunnel(*address, api_target, authorization, host.sleeper);
  if (!tunnel) co_return utils::fail(tunnel.error().to_string());
  tunnel->close();

  auto proxy = bind_browser_proxy(host.runtime, *address, authorization, host.sleeper);
  if (!proxy) co_return utils::fail(proxy.error().to_string());
  co_return std::move(*proxy);
}

asio::awaitable<void> supervise() {
  asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await forever.async_wait(asio::use_awaitable);
}

}  // namespace

ResourceAccelerationStatus ResourceAccelerationService::status() const {
  return {running(), false, github_enabled, 0, 0, started_at};
}

std::string proxy_authorization(std::string_view key) {
  const std::string credentials = "olvex:" + std::string(utils::trim_unicode_white_space(key));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(credentials.data());
  return "Basic " + utils::image::base64_encode(std::span<const std::uint8_t>(bytes, credentials.size()));
}

utils::Result<std::string, std::string> proxy_public_address(std::string_view host_text, std::uint16_t port) {
  const std::string host(utils::trim_unicode_white_space(host_text));
  if (port == 0 || host.empty()) return utils::fail(std::string(kInvalidAddress));
  if (holds_white_space(host) || host.find_first_of("#/?@") != std::string::npos) {
    return utils::fail(std::string(kInvalidAddress));
  }
  if (is_ipv6_literal(host)) return "[" + host + "]:" + std::to_string(port);
  if (host.find(':') != std::string::npos) return utils::fail(std::string("vKelm 代理公网地址不应包含端口"));
  return host + ":" + std::to_string(port);
}

std::uint64_t unix_time_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

asio::awaitable<utils::Result<ResourceAccelerationStatus, std::string>> start_acceleration_service(
    ResourceAccelerationService& service, AccelerationHost& host, bool github_enabled) {
  if (!github_enabled) co_return utils::fail(std::string("请选择 GitHub 加速项目"));
  if (service.running()) {
    auto stopped = co_await stop_acceleration_service(service, host);
    if (!stopped) co_return utils::fail(std::move(stopped).error());
  }
  auto proxy = co_await start_browser_proxy(host);
  if (!proxy) co_return utils::fail("启动本地浏览器代理失败: " + proxy.error());
  auto dir = host.local_data_dir();
  // Dropped here: its loop is cancelled without waiting.
  if (!dir) co_return utils::fail(std::move(dir).error());
  const std::filesystem::path record = *dir / kProxyRecordName;
  auto snapshot = take_over_system_proxy(host.system_proxy, record);
  if (!snapshot) {
    co_await stop_browser_proxy(std::move(*proxy));
    co_return utils::fail("接管 Windows 浏览器代理失败: " + snapshot.error().to_string());
  }
  auto supervisor = host.runtime.spawn(supervise());
  service.supervisor_signal = supervisor.abort_handle();
  service.supervisor_task = std::move(supervisor);
  // None where the session has no desktop proxy setting: acceleration runs without the switch.
  service.snapshot = std::move(*snapshot);
  service.record_path = record;
  service.proxy = std::move(*proxy);
  service.github_enabled = true;
  service.started_at = unix_time_millis();
  OLVEX_LOG_INFO(kServiceTarget, "Resource acceleration started in browser proxy mode");
  co_return service.status();
}

asio::awaitable<utils::Result<ResourceAccelerationStatus, std::string>> stop_acceleration_service(
    ResourceAccelerationService& service, AccelerationHost& host) {
  if (service.snapshot) {
    // While the values cannot be put back, everything stays as it is, the proxy included: the
    // system proxy must not point at a proxy that is gone.
    if (auto restored = restore_system_proxy(host.system_proxy, *service.snapshot); !restored) {
      co_return utils::fail(restored.error().to_string());
    }
    service.snapshot.reset();
    if (auto record = std::exchange(service.record_path, std::nullopt)) (void)host.system_proxy.file_ops.remove(*record);
  }
  if (auto proxy = std::exchange(service.proxy, std::nullopt)) co_await stop_browser_proxy(std::move(*proxy));
  if (auto signal = std::exchange(service.supervisor_signal, std::nullopt)) signal->abort();
  if (auto task = std::exchange(service.supervisor_task, std::nullopt)) (void)co_await std::move(*task).join();
  service.github_enabled = false;
  service.started_at.reset();
  OLVEX_LOG_INFO(kServiceTarget, "Resource acceleration stopped and Windows proxy restored");
  co_return service.status();
}

}  // namespace olvex::accelerator
