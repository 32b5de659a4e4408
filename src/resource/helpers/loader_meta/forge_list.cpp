/*
 * Lists Forge builds from the one source kind that is asked, the BMCLAPI mirror, and passes over
 * the others. The helper folds its failures (URL, request, body, decoding) into an empty optional,
 * so the walk sees only "listed" or "not listed" and ends with NoDownloadApi when nothing was
 * listed. Records leave ordered by build number, greatest first.
 */
#include <algorithm>

#include "resource/helpers/loader_meta/meta_fetch.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "utils/codec/record.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace net = tasks::net;

namespace {

// One build of the mirror's Forge list.
struct ForgeMetaItem {
  std::optional<json::Value> branch;
  std::uint64_t build = 0;
  std::vector<json::Value> files;
  std::string mcversion;
  std::string modified;
  std::string version;
};

OLVEX_RECORD_DEFINE(ForgeMetaItem, "ForgeMetaItem", Lenient, field("branch", &ForgeMetaItem::branch, Optional),
                    field("build", &ForgeMetaItem::build, Required), field("files", &ForgeMetaItem::files, Required),
                    field("mcversion", &ForgeMetaItem::mcversion, Required),
                    field("modified", &ForgeMetaItem::modified, Required),
                    field("version", &ForgeMetaItem::version, Required));

// game_version is a reference held across the co_await, so the caller's string must outlive this
// coroutine; the walk below awaits it directly and keeps the string in its own frame.
boost::asio::awaitable<std::optional<LoaderVersions>> list_forge_versions_from_mirror(net::HttpClient client,
                                                                                      const std::string& game_version) {
  auto url = meta_url(net::SourceType::BMCLAPIMirror, net::ResourceType::ForgeApi, "minecraft/", game_version);
  if (!url) co_return std::nullopt;
  auto body = co_await fetch_meta_body(std::move(client), std::move(*url));
  if (!body) co_return std::nullopt;
  std::vector<ForgeMetaItem> items;
  if (!codec::decode_text(*body, items)) co_return std::nullopt;
  // Builds 3, 7, 5 come out as 7, 5, 3; items with equal build numbers keep the mirror's order
  // because the sort is stable.
  std::stable_sort(items.begin(), items.end(),
                   [](const ForgeMetaItem& a, const ForgeMetaItem& b) { return a.build > b.build; });
  LoaderVersions out;
  out.reserve(items.size());
  for (ForgeMetaItem& item : items) {
    std::optional<std::string> branch;
    // A branch that is absent or not a JSON string, such as null, leaves the record without a
    // branch instead of failing the list.
    if (item.branch && item.branch->is_string()) branch = item.branch->as_string();
    out.push_back(ModLoaderResourceInfo{instance::ModLoaderType::Forge, std::move(item.version),
                                        std::move(item.modified), true, std::move(branch)});
  }
  co_return out;
}

}  // namespace

boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_forge_versions(
    net::HttpClient client, net::SourcePriority sources, std::string game_version) {
  for (net::SourceType source : sources) {
    // No official service lists Forge builds by game version.
    if (source != net::SourceType::BMCLAPIMirror) continue;
    // The client is passed without a move because a later turn of the loop may need it again.
    auto listed = co_await list_forge_versions_from_mirror(client, game_version);
    // The test is on the optional, not on its size: an empty list is an answer too.
    if (listed) co_return std::move(*listed);
  }
  co_return utils::fail(utils::OlvexError(utils::ResourceError::NoDownloadApi));
}

}  // namespace olvex::resource::helpers::loader_meta
