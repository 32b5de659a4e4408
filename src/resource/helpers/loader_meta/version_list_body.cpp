/*
 * Chooses the list function for a loader kind and gives it the configured source order. The order
 * is copied out under the lock first, and the network work follows with the lock released.
 */
#include "resource/helpers/loader_meta/version_lists.hpp"

#include "tasks/net/configured_sources.hpp"
#include "utils/core_error_codes.hpp"

namespace olvex::resource::helpers::loader_meta {

boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> loader_version_list_body(
    launcher_config::ManagedLauncherConfig& config, tasks::net::HttpClient client, std::string game_version,
    instance::ModLoaderType loader_type) {
  using instance::ModLoaderType;
  tasks::net::SourcePriority sources;
  {
    auto locked = config.lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    sources = tasks::net::source_priority_from_config(**locked);
  }
  switch (loader_type) {
    case ModLoaderType::Forge:
    case ModLoaderType::LegacyForge:
      co_return co_await list_forge_versions(std::move(client), std::move(sources), std::move(game_version));
    case ModLoaderType::Fabric:
      co_return co_await list_fabric_versions(std::move(client), std::move(sources), std::move(game_version));
    case ModLoaderType::NeoForge:
      co_return co_await list_neoforge_versions(std::move(client), std::move(sources), std::move(game_version));
    // Kinds without a list end here, after the lock was taken but with no request sent.
    default:
      co_return utils::fail(utils::OlvexError(utils::ResourceError::NoDownloadApi));
  }
}

}  // namespace olvex::resource::helpers::loader_meta
