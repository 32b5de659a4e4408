#pragma once
// What the shared client builders read of the live launcher configuration: the launcher
// version and the download proxy, read under the configuration's lock, which is released
// before any client is built.

#include <optional>

#include "launcher_config/launcher_config.hpp"
#include "tasks/net/shared_clients.hpp"

namespace olvex::tasks::net {

// None when the lock is poisoned: the clients are then built without User-Agent and proxy.
// A configured port beyond 65535 makes no usable proxy, so the proxy is left out.
std::optional<ClientSettings> client_settings_from_config(launcher_config::ManagedLauncherConfig& managed);

}  // namespace olvex::tasks::net
