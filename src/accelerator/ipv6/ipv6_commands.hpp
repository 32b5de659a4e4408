#pragma once
// The IPv6 tunnel's commands and the service's set-up.

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::accelerator::ipv6 {

// retrieve_ipv6_status, install_ipv6_core, start_ipv6_acceleration, stop_ipv6_acceleration,
// retrieve_ipv6_nodes and select_ipv6_node.
void register_ipv6_commands(shell::CommandRegistry& commands);

// The service in its empty state, as managed state.
void manage_ipv6_service(const shell::AppHandle& app);

// The exit's tunnel step: TUN off, the core ended, "config.json" deleted; a failure is logged.
boost::asio::awaitable<void> ipv6_exit_cleanup_at_exit(shell::AppHandle app);

}  // namespace olvex::accelerator::ipv6
