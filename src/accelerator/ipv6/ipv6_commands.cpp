#include "accelerator/ipv6/ipv6_commands.hpp"

#include <utility>

#include "accelerator/ipv6/core_install.hpp"
#include "accelerator/ipv6/ipv6_service.hpp"
#include "accelerator/ipv6/tunnel_core.hpp"
#include "accelerator/ipv6/tunnel_start.hpp"
#include "runtime/blocking_pool.hpp"
#include "platform/app_paths.hpp"
#include "runtime/clock.hpp"
#include "shell/command_registry.hpp"

namespace olvex::accelerator::ipv6 {

OLVEX_COMMAND_ARG_TYPE(Ipv6Settings, "Ipv6Settings")

namespace {

using Managed = shell::State<ManagedIpv6Service>;
using StatusAnswer = utils::Result<Ipv6Status, utils::OlvexError>;

Ipv6Host app_host(const shell::AppHandle& app) {
  return Ipv6Host{runtime::real_sleeper(), [app] { return app.paths().app_local_data_dir(); },
                  std::string(built_core_archive_sha256()), std::nullopt, nullptr};
}

StatusAnswer answer(utils::Result<Ipv6Status, std::string> outcome) {
  if (!outcome) return utils::fail(utils::OlvexError(std::move(outcome).error()));
  return std::move(*outcome);
}

boost::asio::awaitable<StatusAnswer> status_command(shell::CommandContext& ctx, Managed managed) {
  const Ipv6Host host = app_host(ctx.app);
  auto root = ipv6_root_dir(host);
  auto service = co_await managed->lock();
  if (!root) co_return utils::fail(utils::OlvexError(std::move(root).error()));
  co_return answer(co_await ipv6_status_snapshot(*service, *root));
}

// Holds the lock across every download, so the tunnel cannot start while the core is replaced.
boost::asio::awaitable<StatusAnswer> install_command(shell::CommandContext& ctx, Managed managed) {
  const Ipv6Host host = app_host(ctx.app);
  auto root = ipv6_root_dir(host);
  if (!root) co_return utils::fail(utils::OlvexError(std::move(root).error()));
  auto service = co_await managed->lock();
  co_return answer(co_await install_ipv6_core(*service, host, *root));
}

boost::asio::awaitable<StatusAnswer> start_command(shell::CommandContext& ctx, Managed managed, Ipv6Settings settings) {
  const Ipv6Host host = app_host(ctx.app);
  auto root = ipv6_root_dir(host);
  if (!root) co_return utils::fail(utils::OlvexError(std::move(root).error()));
  auto service = co_await managed->lock();
  // A named job: g++ mishandles a temporary that holds a path across the co_await.
  auto protect = [dir = *root] { return protect_ipv6_directory(dir); };
  auto protected_dir = co_await runtime::run_blocking(std::move(protect));
  if (!protected_dir) co_return utils::fail(utils::OlvexError(std::move(protected_dir).error()));
  auto started = co_await ipv6_tunnel_start(*service, host, *root, std::move(settings.bypass));
  if (!started) co_return utils::fail(utils::OlvexError(std::move(started).error()));
  co_return answer(co_await ipv6_status_snapshot(*service, *root));
}

boost::asio::awaitable<StatusAnswer> stop_command(shell::CommandContext& ctx, Managed managed) {
  const Ipv6Host host = app_host(ctx.app);
  auto root = ipv6_root_dir(host);
  if (!root) co_return utils::fail(utils::OlvexError(std::move(root).error()));
  auto service = co_await managed->lock();
  auto stopped = co_await ipv6_tunnel_stop(*service, host, *root);
  if (!stopped) co_return utils::fail(utils::OlvexError(std::move(stopped).error()));
  co_return answer(co_await ipv6_status_snapshot(*service, *root));
}

boost::asio::awaitable<utils::Result<std::vector<Ipv6Node>, utils::OlvexError>> nodes_command(shell::CommandContext& ctx,
                                                                                            Managed managed, bool test) {
  const Ipv6Host host = app_host(ctx.app);
  auto nodes = co_await retrieve_ipv6_nodes(*managed, host, test);
  if (!nodes) co_return utils::fail(utils::OlvexError(std::move(nodes).error()));
  co_return std::move(*nodes);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> select_command(shell::CommandContext& ctx, Managed managed,
                                                                            std::string name) {
  const Ipv6Host host = app_host(ctx.app);
  auto selected = co_await select_ipv6_node(*managed, host, std::move(name));
  if (!selected) co_return utils::fail(utils::OlvexError(std::move(selected).error()));
  co_return utils::ok;
}

}  // namespace

void register_ipv6_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_ipv6_status", &status_command);
  commands.add("install_ipv6_core", &install_command);
  commands.add("start_ipv6_acceleration", &start_command);
  commands.add("stop_ipv6_acceleration", &stop_command);
  commands.add("retrieve_ipv6_nodes", &nodes_command);
  commands.add("select_ipv6_node", &select_command);
}

boost::asio::awaitable<void> ipv6_exit_cleanup_at_exit(shell::AppHandle app) {
  auto* managed = app.try_state<ManagedIpv6Service>();
  if (managed == nullptr) co_return;
  const Ipv6Host host = app_host(app);
  co_await ipv6_exit_cleanup(*managed, host);
}

void manage_ipv6_service(const shell::AppHandle& app) { app.managed().emplace<ManagedIpv6Service>(); }

}  // namespace olvex::accelerator::ipv6
