#pragma once
// The resource acceleration commands, the service's set-up and the exit's stop.

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::accelerator {

struct AccelerationHost;

// start_resource_acceleration, stop_resource_acceleration, retrieve_resource_acceleration_status
// and test_resource_acceleration_latency.
void register_acceleration_commands(shell::CommandRegistry& commands);

// The service in its empty state, as managed state.
void manage_resource_acceleration(const shell::AppHandle& app);

// The exit's step: the stop under the lock, its result dropped.
boost::asio::awaitable<void> stop_resource_acceleration_at_exit(shell::AppHandle app);

}  // namespace olvex::accelerator
