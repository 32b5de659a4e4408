/*
 * Walks the download sources in their given order and turns the first answer of the Fabric
 * metadata service into loader records. Each source gives a URL, the body is fetched and decoded
 * into items, and the loader part of each item becomes one record in the order received. Only an
 * unusable URL or a network failure moves the walk on; a missing base or an unreadable body ends
 * it with an error.
 */
#include "resource/helpers/loader_meta/meta_fetch.hpp"
#include "resource/helpers/loader_meta/version_lists.hpp"
#include "utils/codec/record.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/json/value.hpp"

namespace olvex::resource::helpers::loader_meta {

namespace net = tasks::net;

namespace {

struct FabricLoaderInfo {
  std::string separator;
  std::uint64_t build = 0;
  std::string maven;
  std::string version;
  bool stable = false;
};

OLVEX_RECORD_DEFINE(FabricLoaderInfo, "FabricLoaderInfo", Lenient,
                    field("separator", &FabricLoaderInfo::separator, Required),
                    field("build", &FabricLoaderInfo::build, Required),
                    field("maven", &FabricLoaderInfo::maven, Required),
                    field("version", &FabricLoaderInfo::version, Required),
                    field("stable", &FabricLoaderInfo::stable, Required));

// One loader build of the Fabric metadata service's list for a game version.
struct FabricMetaItem {
  FabricLoaderInfo loader;
  // Required by the record below although the list never reads it; the same holds for
  // launcher_meta.
  json::Value intermediary;
  json::Value launcher_meta;
};

OLVEX_RECORD_DEFINE(FabricMetaItem, "FabricMetaItem", Lenient, field("loader", &FabricMetaItem::loader, Required),
                    field("intermediary", &FabricMetaItem::intermediary, Required),
                    field("launcherMeta", &FabricMetaItem::launcher_meta, Required));

}  // namespace

boost::asio::awaitable<utils::Result<LoaderVersions, utils::OlvexError>> list_fabric_versions(
    net::HttpClient client, net::SourcePriority sources, std::string game_version) {
  for (net::SourceType source : sources) {
    auto base = net::get_download_api(source, net::ResourceType::FabricMeta);
    if (!base) co_return utils::fail(utils::OlvexError(std::move(base).error()));
    auto url = meta_url(source, net::ResourceType::FabricMeta, "v2/versions/loader/", game_version);
    if (!url) continue;
    auto body = co_await fetch_meta_body(client, std::move(*url));
    // Network also covers a status outside 200 to 299, so a source answering 404 is passed over
    // just like an unreachable one.
    if (!body && body.error() == FetchFailure::Network) continue;
    std::vector<FabricMetaItem> items;
    // The failed body has to be tested first, since *body may only be read on success. A body that
    // arrived but does not decode ends the walk without trying the next source.
    if (!body || !codec::decode_text(*body, items)) {
      co_return utils::fail(utils::OlvexError(utils::ResourceError::ParseError));
    }
    LoaderVersions out;
    out.reserve(items.size());
    for (FabricMetaItem& item : items) {
      // Fabric's own stable flag is handed on, and the version string is moved out of an item that
      // is not used again.
      out.push_back(ModLoaderResourceInfo{instance::ModLoaderType::Fabric, std::move(item.loader.version),
                                          std::string(), item.loader.stable, std::nullopt});
    }
    co_return out;
  }
  // Neither the service nor the mirror answered: a code the pages can show, as the NeoForge list
  // answers in that case.
  co_return utils::fail(utils::OlvexError(utils::ResourceError::NetworkError));
}

}  // namespace olvex::resource::helpers::loader_meta
