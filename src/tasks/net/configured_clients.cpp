/*
 * Copies the few launcher settings the shared clients need into a separate ClientSettings, so they
 * can be used after the lock is gone.
 */
#include "tasks/net/configured_clients.hpp"

#include <limits>

namespace olvex::tasks::net {

std::optional<ClientSettings> client_settings_from_config(launcher_config::ManagedLauncherConfig& managed) {
  auto config = managed.lock();
  if (!config) return std::nullopt;
  const launcher_config::ProxyConfig& proxy = (*config)->download.proxy;
  ClientSettings settings;
  settings.launcher_version = (*config)->basic_info.launcher_version;
  settings.proxy_enabled = proxy.enabled && proxy.port <= std::numeric_limits<std::uint16_t>::max();
  settings.proxy_type = proxy.selected_type == launcher_config::ProxyType::Socks ? "socks" : "http";
  settings.proxy_host = proxy.host;
  // Narrowed only behind the range check above: 70000 switches the proxy off and stores 0, where a
  // bare cast would give 4464.
  settings.proxy_port = static_cast<std::uint16_t>(settings.proxy_enabled ? proxy.port : 0);
  return settings;
}

}  // namespace olvex::tasks::net
