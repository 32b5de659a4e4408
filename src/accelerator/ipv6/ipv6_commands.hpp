#pragma once
// The IPv6 tunnel's commands and the service's set-up.

#include "shell/app_handle.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::accelerator::ipv6 {

// retrieve_ipv6_status and install_ipv6_core.
void register_ipv6_commands(shell::CommandRegistry& commands);

// The service in its empty state, as managed state.
void manage_ipv6_service(const shell::AppHandle& app);

}  // namespace olvex::accelerator::ipv6
