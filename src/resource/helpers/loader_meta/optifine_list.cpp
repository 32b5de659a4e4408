/*
 * Finds the first configured source that has an OptiFine base and lets it alone answer for the
 * game version. The source order is copied under the configuration lock, then the request is made
 * and its body decoded straight into the result records. Once a base is found there is no
 * fallback: the error of that request is the error of the call.
 */
#include "resource/helpers/loader_meta/optifine_list.hpp"

#include "instance/models/instance_error.hpp"
#include "resource/helpers/loader_meta/meta_fetch.hpp"
#include "tasks/net/configured_sources.hpp"
#include "utils/codec/api.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/url/path_segment.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace net = tasks::net;
using utils::ResourceError;

boost::asio::awaitable<utils::Result<std::vector<OptiFineResourceInfo>, utils::OlvexError>>
list_optifine_versions_from_mirror(net::HttpClient client, utils::url::Url base, std::string game_version) {
  // A game version that cannot be one path segment ends the call here, before any request.
  auto segment = utils::url::encode_path_segment(game_version);
  if (!segment) co_return utils::fail(utils::OlvexError(instance::InstanceError::InvalidSourcePath));
  auto url = base.join(*segment);
  if (!url) co_return utils::fail(utils::OlvexError(std::string(utils::url::error_text(url.error()))));
  auto body = co_await fetch_meta_body(std::move(client), std::move(*url));
  if (!body) {
    co_return utils::fail(utils::OlvexError(body.error() == FetchFailure::Network ? ResourceError::NetworkError
                                                                                 : ResourceError::ParseError));
  }
  std::vector<OptiFineResourceInfo> builds;
  if (!codec::decode_text(*body, builds)) co_return utils::fail(utils::OlvexError(ResourceError::ParseError));
  co_return builds;
}

boost::asio::awaitable<utils::Result<std::vector<OptiFineResourceInfo>, utils::OlvexError>> list_optifine_versions(
    launcher_config::ManagedLauncherConfig& config, net::HttpClient client, std::string game_version) {
  net::SourcePriority sources;
  {
    auto locked = config.lock();
    if (!locked) co_return utils::fail(utils::OlvexError(locked.error()));
    sources = net::source_priority_from_config(**locked);
  }
  for (net::SourceType source : sources) {
    auto base = net::get_download_api(source, net::ResourceType::OptiFineApi);
    // Having no base is no error at this point; the source simply does not offer OptiFine.
    if (!base) continue;
    // Moving out of the parameters inside the loop is sound only because this line returns on its
    // first run; a walk that went on would need copies.
    co_return co_await list_optifine_versions_from_mirror(std::move(client), std::move(*base), std::move(game_version));
  }
  co_return utils::fail(utils::OlvexError(ResourceError::NoDownloadApi));
}

}  // namespace olvex::resource::helpers::loader_meta
