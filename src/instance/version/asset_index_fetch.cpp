#include "instance/version/asset_index_fetch.hpp"

#include <algorithm>

#include "instance/models/instance_error.hpp"
#include "instance/version/asset_objects.hpp"
#include "instance/version/download_plan.hpp"
#include "instance/version/safe_names.hpp"
#include "instance/version/version_files.hpp"
#include "storage/json_storage.hpp"

namespace olvex::instance::version {
namespace {

namespace net = tasks::net;

utils::OlvexError network_error() { return utils::OlvexError(kAssetNetworkError); }

void add_unique(std::vector<utils::url::Url>& list, utils::url::Url url) {
  if (std::find(list.begin(), list.end(), url) == list.end()) list.push_back(std::move(url));
}

// Keeps the index in memory when it had to be fetched; reads it from disk otherwise.
boost::asio::awaitable<utils::Result<AssetIndex, utils::OlvexError>> ensure_index(
    net::HttpClient client, net::SourcePriority order, std::filesystem::path index_path, AssetIndexInfo info,
    net::JsonFetchOptions json) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(index_path, error);
  if (std::filesystem::exists(status)) {
    auto loaded = co_await load_asset_index(index_path);
    if (!loaded) co_return utils::fail(utils::OlvexError(InstanceError::AssetIndexParseError));
    co_return std::move(loaded).value();
  }
  auto candidates = asset_index_candidates(info, order);
  if (!candidates) co_return utils::fail(std::move(candidates).error());
  auto fetched = co_await net::fetch_json_with_fallback<AssetIndex>(std::move(client), std::move(candidates).value(),
                                                                    kAssetIndexAttempts, json);
  if (!fetched) co_return utils::fail(utils::OlvexError(std::move(fetched).error()));
  auto saved = co_await storage::save_json(*fetched, index_path);
  if (!saved) co_return utils::fail(utils::OlvexError(saved.error()));
  co_return std::move(fetched).value();
}

}  // namespace

utils::Result<std::vector<utils::url::Url>, utils::OlvexError> asset_index_candidates(
    const AssetIndexInfo& info, const net::SourcePriority& order) {
  auto own = utils::url::Url::parse(info.url);
  if (!own) return utils::fail(network_error());
  std::vector<utils::url::Url> candidates;
  for (const net::SourceType source : order) {
    if (source == net::SourceType::Official) {
      auto meta = net::get_download_api(net::SourceType::Official, net::ResourceType::LauncherMeta);
      if (!meta) return utils::fail(utils::OlvexError(std::move(meta).error()));
      auto packages = meta->join("/v1/packages/" + info.sha1 + "/" + info.id + ".json");
      if (!packages) return utils::fail(network_error());
      add_unique(candidates, std::move(packages).value());
    } else {
      auto root = net::get_download_api(net::SourceType::BMCLAPIMirror, net::ResourceType::Launcher);
      if (!root) return utils::fail(utils::OlvexError(std::move(root).error()));
      auto mirrored = root->join("assets/indexes/" + info.id + ".json");
      if (!mirrored) return utils::fail(utils::OlvexError(utils::url::olvex_message(mirrored.error())));
      add_unique(candidates, std::move(mirrored).value());
    }
  }
  add_unique(candidates, std::move(own).value());
  return candidates;
}

boost::asio::awaitable<utils::Result<std::vector<tasks::PTaskParam>, utils::OlvexError>> asset_index_fetch(
    net::HttpClient client, net::SourcePriority order, std::filesystem::path assets_dir, AssetIndexInfo info,
    bool verify, AssetFetchOptions options) {
  auto base = net::get_download_api(net::SourceType::Official, net::ResourceType::Assets);
  if (!base) co_return utils::fail(utils::OlvexError(std::move(base).error()));
  if (auto safe = check_asset_index_id(info.id); !safe) co_return utils::fail(utils::OlvexError(safe.error()));
  const std::filesystem::path index_path = assets_dir / "indexes" / (info.id + ".json");

  auto index = co_await ensure_index(client, order, index_path, info, options.json);
  if (!index) co_return utils::fail(std::move(index).error());

  ObjectValidation validation{assets_dir, std::move(base).value(), std::move(order), verify, options.parallelism};
  auto hashes = distinct_object_hashes(*index);
  auto downloads = co_await check_asset_objects(std::move(hashes), std::move(validation));
  if (!downloads) co_return utils::fail(utils::OlvexError(std::move(downloads).error()));

  std::vector<tasks::PTaskParam> params;
  params.reserve(downloads->size());
  for (const auto& download : *downloads) {
    auto param = to_task_param(download);
    if (!param) co_return utils::fail(utils::OlvexError(std::move(param).error()));
    params.push_back(std::move(param).value());
  }
  co_return params;
}

}  // namespace olvex::instance::version
