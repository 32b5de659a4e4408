#pragma once
// The loader version lists: which Forge, Fabric and NeoForge versions exist for a game version,
// fetched anew from the configured download sources (front to back), read strictly, filtered
// and ordered by the loaders' own rules. Nothing is cached or written.
//
// Forge:    only the mirror has a list; a failing source is passed over; none left:
//           "NO_DOWNLOAD_API". Ordered by build, greatest first.
// Fabric:   an unreachable source (or a status outside 200..299) is passed over; a body that does
//           not read fails the list ("PARSE_ERROR"); none left: "NETWORK_ERROR".
//           The service's order, unstable builds included.
// NeoForge: the NeoForge Maven's versions document (Official) or the mirror's list; a failing
//           source is reported on standard error ("<source> failed, fallback") and passed over;
//           none left: "NETWORK_ERROR". An empty list is an answer.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/loader/loader_records.hpp"
#include "launcher_config/launcher_config.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::loader_meta {

using instance::helpers::loader::ModLoaderResourceInfo;
using LoaderVersions = std::vector<ModLoaderResourceInfo>;

boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_forge_versions(
    tasks::net::HttpClient client, tasks::net::SourcePriority sources, std::string game_version);
boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_fabric_versions(
    tasks::net::HttpClient client, tasks::net::SourcePriority sources, std::string game_version);
boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_neoforge_versions(
    tasks::net::HttpClient client, tasks::net::SourcePriority sources, std::string game_version);

// The records of one NeoForge source, for the walk above; the error's text says why it failed.
boost::asio::awaitable<utils::Result<LoaderVersions, std::string>> list_neoforge_versions_from_mirror(
    tasks::net::HttpClient client, std::string game_version);
boost::asio::awaitable<utils::Result<LoaderVersions, std::string>> list_neoforge_versions_from_maven(
    tasks::net::HttpClient client, std::string game_version);

// The source order is copied under the configuration's lock (poisoned: "poisoned lock: another
// task failed inside"), then the kind's list: Forge and LegacyForge the Forge list (records say
// Forge), Fabric, NeoForge; every other kind "NO_DOWNLOAD_API" without a request.
boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> loader_version_list_body(
    launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client, std::string game_version,
    instance::ModLoaderType loader_type);

}  // namespace olvex::resource::helpers::loader_meta
