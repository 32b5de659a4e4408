#pragma once
// Starting and stopping the IPv6 tunnel, and its clean-up at launcher exit. The start checks the
// installed core, the machine's IPv6 route and address, registers a WARP device once, writes the
// settings and the core's configuration, launches the core and waits for its TUN mode, then
// checks that IPv6 leaves through it; from the launch on, a failure runs the stop, so the
// machine's traffic is never left captured and no "config.json" (key and secret) is left.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "accelerator/ipv6/ipv6_service.hpp"
#include "utils/result.hpp"

namespace olvex::accelerator::ipv6 {

inline constexpr std::string_view kNotElevatedMessage = "TUN 需要管理员权限，请退出后以管理员身份运行 OLVEX";
inline constexpr std::string_view kAlreadyRunningMessage = "IPv6 免流已在运行";
inline constexpr std::string_view kNoRouteMessage = "未检测到可用 IPv6 路由，请先认证校园网并连接 KELM-Student 或 KELM-V6";
inline constexpr std::string_view kNoAddressMessage = "未检测到可用 IPv6 地址";
inline constexpr std::string_view kReadyTimeoutMessage = "免流核心启动超时，请检查 core.log";
inline constexpr std::string_view kTunnelCheckMessage =
    "IPv6 WARP 通道未连通，已停止并恢复网络，请检查校园网认证或接入点可达性";
inline constexpr auto kReadyLimit = std::chrono::seconds(20);

// Whether the system has a route to `target` ("[address]:port") from a global or unique-local
// IPv6 address: a UDP socket connected to it, which sends nothing.
utils::Result<void, std::string> probe_ipv6_route(const std::string& target);

// The caller holds the service's lock and has protected the directory.
boost::asio::awaitable<utils::Result<void, std::string>> ipv6_tunnel_start(Ipv6Service& service, const Ipv6Host& host,
                                                                          std::filesystem::path root,
                                                                          std::vector<std::string> bypass);
// TUN off, the core ended, the secret emptied, "config.json" deleted.
boost::asio::awaitable<utils::Result<void, std::string>> ipv6_tunnel_stop(Ipv6Service& service, const Ipv6Host& host,
                                                                         std::filesystem::path root);
// The stop at launcher exit, taking the lock itself; logs a failure and never fails.
boost::asio::awaitable<void> ipv6_exit_cleanup(runtime::AsyncMutex<Ipv6Service>& managed, const Ipv6Host& host);

}  // namespace olvex::accelerator::ipv6
