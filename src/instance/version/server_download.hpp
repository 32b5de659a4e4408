#pragma once
// Downloading the dedicated server jar of a game version to a file the pages name: the
// version's JSON is fetched from the address the manifest gave, its "server" download becomes
// one task, and the task system performs and reports it.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "instance/version/manifest.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_param.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {
class TaskMonitor;
}

namespace olvex::instance::version {

// "game-server?" and the version id; the task system adds its time suffix.
std::string game_server_group_name(std::string_view version_id);

// The server jar's download: GET of the version JSON at `info.url` (no other source), its
// "downloads"."server" entry as source and SHA-1, `dest` unchanged, no fallbacks, the standard
// retry policy. "NETWORK_ERROR" when the request cannot be sent; "PARSE_ERROR" for a body that
// is no version JSON (whatever the status), one without a server download, or a server
// address that does not parse.
boost::asio::awaitable<utils::Result<tasks::net::DownloadParam, utils::OlvexError>> plan_game_server_download(
    tasks::net::HttpClient client, GameClientResourceInfo info, std::filesystem::path dest);

// Plans the download and schedules it as a group of its own; answers once it is scheduled.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> download_game_server(tasks::TaskMonitor& monitor,
                                                                                   tasks::net::HttpClient client,
                                                                                   GameClientResourceInfo info,
                                                                                   std::string dest);

}  // namespace olvex::instance::version
