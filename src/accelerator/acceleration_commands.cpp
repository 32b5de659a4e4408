#include "accelerator/acceleration_commands.hpp"

#include <utility>

#include "accelerator/acceleration_service.hpp"
#include "platform/app_paths.hpp"
#include "platform/desktop_proxy.hpp"
#include "runtime/clock.hpp"
#include "shell/command_registry.hpp"

namespace olvex::accelerator {

namespace {

using Managed = shell::State<ManagedResourceAcceleration>;
using StatusAnswer = utils::Result<ResourceAccelerationStatus, utils::OlvexError>;

AccelerationHost app_host(const shell::AppHandle& app) {
  return AccelerationHost{app.runtime(),
                          runtime::real_sleeper(),
                          SystemProxySite{platform::desktop_proxy_setting()},
                          [app] { return app.paths().app_local_data_dir(); },
                          std::string(built_github_proxy_key()),
                          std::nullopt};
}

StatusAnswer answer(utils::Result<ResourceAccelerationStatus, std::string> outcome) {
  if (!outcome) return utils::fail(utils::OlvexError(std::move(outcome).error()));
  return std::move(*outcome);
}

boost::asio::awaitable<StatusAnswer> start_command(shell::CommandContext& ctx, Managed managed, bool github_enabled) {
  AccelerationHost host = app_host(ctx.app);
  auto service = co_await managed->lock();
  co_return answer(co_await start_acceleration_service(*service, host, github_enabled));
}

boost::asio::awaitable<StatusAnswer> stop_command(shell::CommandContext& ctx, Managed managed) {
  AccelerationHost host = app_host(ctx.app);
  auto service = co_await managed->lock();
  co_return answer(co_await stop_acceleration_service(*service, host));
}

boost::asio::awaitable<ResourceAccelerationStatus> status_command(Managed managed) {
  auto service = co_await managed->lock();
  co_return service->status();
}

boost::asio::awaitable<std::vector<HostLatency>> latency_command(shell::CommandContext& ctx, Managed managed,
                                                                 bool github_enabled) {
  bool running = false;
  {
    auto service = co_await managed->lock();
    running = service->running();
  }
  AccelerationHost host = app_host(ctx.app);
  co_return co_await test_acceleration_latency(running, github_enabled, host);
}

}  // namespace

void register_acceleration_commands(shell::CommandRegistry& commands) {
  commands.add("start_resource_acceleration", &start_command);
  commands.add("stop_resource_acceleration", &stop_command);
  commands.add("retrieve_resource_acceleration_status", &status_command);
  commands.add("test_resource_acceleration_latency", &latency_command);
}

void manage_resource_acceleration(const shell::AppHandle& app) {
  app.managed().emplace<ManagedResourceAcceleration>();
}

boost::asio::awaitable<void> stop_resource_acceleration_at_exit(shell::AppHandle app) {
  auto* managed = app.try_state<ManagedResourceAcceleration>();
  if (managed == nullptr) co_return;
  AccelerationHost host = app_host(app);
  auto service = co_await managed->lock();
  (void)co_await stop_acceleration_service(*service, host);
}

}  // namespace olvex::accelerator
