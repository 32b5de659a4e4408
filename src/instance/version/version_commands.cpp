/*
 * Connects the page commands to the version list and the server download. Both list commands go
 * through one helper that takes the source order from the configuration and fetches the manifest
 * anew on each call; the single-version command then searches that fresh list. The download
 * command only passes its arguments on, so the entry it receives comes from the page and is not
 * looked up again.
 */
#include "instance/version/version_commands.hpp"

#include "instance/version/server_download.hpp"
#include "platform/app_paths.hpp"
#include "shell/command_registry.hpp"
#include "tasks/task_monitor.hpp"

namespace olvex::instance::version {

OLVEX_COMMAND_ARG_TYPE(GameClientResourceInfo, "GameClientResourceInfo")

namespace {

using Config = shell::State<launcher_config::ManagedLauncherConfig>;
using Client = shell::State<tasks::net::HttpClient>;
using Monitor = shell::State<tasks::TaskMonitor>;

boost::asio::awaitable<utils::Result<GameVersionList, utils::OlvexError>> fetch_game_version_list(
    shell::CommandContext& ctx, Config config, Client client) {
  co_return co_await game_version_list_from_config(*config, *client, ctx.app.paths());
}

boost::asio::awaitable<utils::Result<GameClientResourceInfo, utils::OlvexError>> fetch_game_version_specific(
    shell::CommandContext& ctx, std::string game_version, Config config, Client client) {
  // Asking for one version still fetches the whole manifest, and so also refreshes the id cache.
  auto list = co_await game_version_list_from_config(*config, *client, ctx.app.paths());
  if (!list) co_return utils::fail(std::move(list).error());
  co_return find_game_version(*list, game_version);
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_game_server_command(
    GameClientResourceInfo resource_info, std::string dest, Monitor monitor, Client client) {
  co_return co_await download_game_server(*monitor, *client, std::move(resource_info), std::move(dest));
}

}  // namespace

boost::asio::awaitable<utils::Result<GameVersionList, utils::OlvexError>> game_version_list_from_config(
    launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client, const utils::AppDirectories& dirs) {
  // The order is copied out inside its own block so that the configuration lock is released before
  // the fetch is awaited. Holding it across the await would block other users of the configuration
  // for as long as the network takes.
  tasks::net::SourcePriority order;
  {
    auto locked = config.lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    order = game_source_order(**locked);
  }
  co_return co_await get_game_version_manifest(std::move(client), std::move(order), dirs);
}

utils::Result<GameClientResourceInfo, utils::OlvexError> find_game_version(const GameVersionList& list,
                                                                          std::string_view id) {
  // Ids are compared exactly, and the first match is returned as a copy, so the result does not
  // depend on the list staying alive.
  for (const GameClientResourceInfo& info : list) {
    if (info.id == id) return info;
  }
  return utils::fail(utils::OlvexError(kClientVersionNotFound));
}

void register_game_version_commands(shell::CommandRegistry& commands) {
  commands.add("fetch_game_version_list", &fetch_game_version_list);
  commands.add("fetch_game_version_specific", &fetch_game_version_specific);
  // Registered without the function's suffix, which only keeps the handler apart from the download
  // function it calls.
  commands.add("download_game_server", &download_game_server_command);
}

}  // namespace olvex::instance::version
