#include "accelerator/ipv6/ipv6_commands.hpp"

#include <utility>

#include "accelerator/ipv6/core_install.hpp"
#include "accelerator/ipv6/ipv6_service.hpp"
#include "platform/app_paths.hpp"
#include "runtime/clock.hpp"
#include "shell/command_registry.hpp"

namespace olvex::accelerator::ipv6 {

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
  co_return answer(ipv6_status_snapshot(*service, *root));
}

// Holds the lock across every download, so the tunnel cannot start while the core is replaced.
boost::asio::awaitable<StatusAnswer> install_command(shell::CommandContext& ctx, Managed managed) {
  const Ipv6Host host = app_host(ctx.app);
  auto root = ipv6_root_dir(host);
  if (!root) co_return utils::fail(utils::OlvexError(std::move(root).error()));
  auto service = co_await managed->lock();
  co_return answer(co_await install_ipv6_core(*service, host, *root));
}

}  // namespace

void register_ipv6_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_ipv6_status", &status_command);
  commands.add("install_ipv6_core", &install_command);
}

void manage_ipv6_service(const shell::AppHandle& app) { app.managed().emplace<ManagedIpv6Service>(); }

}  // namespace olvex::accelerator::ipv6
