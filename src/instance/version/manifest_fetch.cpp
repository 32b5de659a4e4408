/*
 * Walks the download sources in the given order until one answers with a success status, then
 * turns that answer into the pages' version list. The parsed entries go to the id cache first and
 * are reduced to page records after that. The order comes from a separate helper that reads the
 * configuration, so the fetch itself needs no access to it.
 */
#include "instance/version/manifest_fetch.hpp"

#include "launcher_config/launcher_config.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/net/request.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::instance::version {

namespace net = tasks::net;
using utils::ResourceError;

boost::asio::awaitable<utils::Result<GameVersionList, utils::OlvexError>> get_game_version_manifest(
    net::HttpClient client, net::SourcePriority order, const utils::AppDirectories& dirs) {
  for (const net::SourceType source : order) {
    auto address = net::get_download_api(source, net::ResourceType::VersionManifestV1);
    if (!address) co_return utils::fail(utils::OlvexError(std::move(address).error()));
    net::Request request = net::Request::get(std::move(address).value());
    auto response = co_await client.send(std::move(request));
    if (!response) continue;
    if (response->status() < 200 || response->status() > 299) continue;
    auto body = co_await response->read_all(net::kJsonBodyLimit);
    // A success status settles the source: even a body that cannot be read to its end reports the
    // parse error here, and no later source is asked.
    if (!body) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
    auto manifest = read_version_manifest(*body);
    if (!manifest) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
    write_game_versions_cache(dirs, manifest->versions);
    co_return to_resource_infos(manifest->versions);
  }
  co_return utils::fail(utils::OlvexError(ResourceError::NetworkError));
}

net::SourcePriority game_source_order(const launcher_config::LauncherConfig& config) {
  return net::source_priority_from_config(config.download.source.strategy, config.basic_info.is_china_mainland_ip);
}

}  // namespace olvex::instance::version
