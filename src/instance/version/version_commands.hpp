#pragma once
// The commands of the game version files: fetch_game_version_list, fetch_game_version_specific
// and download_game_server (all spawned). The handlers fetch the managed state and call the
// plain functions below, which tests call directly.

#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/version/manifest_fetch.hpp"
#include "launcher_config/launcher_config.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::version {

inline constexpr std::string_view kClientVersionNotFound = "CLIENT_VERSION_NOT_FOUND";

// The source order is copied under the configuration's lock, which is let go before any
// request; a poisoned lock answers "poisoned lock: another task failed inside".
boost::asio::awaitable<utils::Result<GameVersionList, utils::OlvexError>> game_version_list_from_config(
    launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client, const utils::AppDirectories& dirs);

// The first record whose id equals `id` byte for byte, or "CLIENT_VERSION_NOT_FOUND".
utils::Result<GameClientResourceInfo, utils::OlvexError> find_game_version(const GameVersionList& list,
                                                                          std::string_view id);

void register_game_version_commands(shell::CommandRegistry& commands);

}  // namespace olvex::instance::version
