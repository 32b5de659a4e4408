#pragma once
// Fetching the game version manifest from the configured download sources for the pages'
// version list. Each successful fetch rewrites the cached id list "game_versions.txt".

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/manifest.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/olvex_error.hpp"
#include "utils/path_helpers.hpp"
#include "utils/result.hpp"

namespace olvex::launcher_config {
struct LauncherConfig;
}

namespace olvex::instance::version {

using GameVersionList = std::vector<GameClientResourceInfo>;

// Tries the sources in order, once each: a source that cannot be reached or answers with a
// status outside 200..299 passes to the next; the first success ends the search, and a body
// that is no manifest ends it with "PARSE_ERROR" (later sources are not tried). A source
// without a manifest address answers its "NO_DOWNLOAD_API" at once. All sources failing (or
// none given) is "NETWORK_ERROR". `dirs` must outlive the call (it names the cache folder).
boost::asio::awaitable<utils::Result<GameVersionList, utils::OlvexError>> get_game_version_manifest(
    tasks::net::HttpClient client, tasks::net::SourcePriority order, const utils::AppDirectories& dirs);

// The download-source order the configuration asks for, for game files.
tasks::net::SourcePriority game_source_order(const launcher_config::LauncherConfig& config);

}  // namespace olvex::instance::version
