#pragma once
// The OptiFine builds of a game version, as the BMCLAPI mirror lists them: the only source that
// offers OptiFine, used whatever the download strategy. The mirror's order, nothing filtered.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_records.hpp"
#include "launcher_config/launcher_config.hpp"
#include "tasks/net/client.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::loader_meta {

using instance::helpers::loader::OptiFineResourceInfo;

// GET base + game version (one path segment): a failed request or a status outside 200..299
// "NETWORK_ERROR", a body that does not read as the list "PARSE_ERROR".
boost::asio::awaitable<utils::Result<std::vector<OptiFineResourceInfo>, utils::OlvexError>>
list_optifine_versions_from_mirror(tasks::net::HttpClient client, utils::url::Url base, std::string game_version);

// The first source of the configured order that has an OptiFine base (the mirror) answers,
// list or error; no such source: "NO_DOWNLOAD_API".
boost::asio::awaitable<utils::Result<std::vector<OptiFineResourceInfo>, utils::OlvexError>> list_optifine_versions(
    launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client, std::string game_version);

}  // namespace olvex::resource::helpers::loader_meta
