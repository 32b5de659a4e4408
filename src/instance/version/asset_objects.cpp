/*
 * Turns an asset index into the downloads its object files still need. distinct_object_hashes
 * reduces the index to unique hashes, check_asset_objects runs check_asset_object on each of them
 * as blocking jobs, and each check ends in nothing to do, a download description or an error text.
 * The jobs share one read-only copy of the hashes and options.
 */
#include "instance/version/asset_objects.hpp"

#include <algorithm>
#include <unordered_set>

#include "instance/version/download_plan.hpp"
#include "instance/version/safe_names.hpp"
#include "runtime/parallel_blocking.hpp"
#include "tasks/net/sha1_validation.hpp"
#include "utils/io_error.hpp"

namespace olvex::instance::version {
namespace {

namespace net = tasks::net;
using Outcome = utils::Result<std::optional<net::DownloadParam>, std::string>;

constexpr net::ResourceType kAssetKinds[] = {net::ResourceType::Assets};

}  // namespace

std::vector<std::string> distinct_object_hashes(const AssetIndex& index) {
  std::vector<std::string> hashes;
  hashes.reserve(index.objects.size());
  // The views point at the hash strings inside the index, which stay put while this function runs.
  std::unordered_set<std::string_view> seen;
  seen.reserve(index.objects.size());
  for (const auto& [name, item] : index.objects) {
    if (seen.insert(item.hash).second) hashes.push_back(item.hash);
  }
  return hashes;
}

Outcome check_asset_object(const std::string& hash, const ObjectValidation& options) {
  auto relative = asset_object_relative_path(hash);
  if (!relative) return utils::fail(std::move(relative).error().message);
  const std::filesystem::path path = options.assets_dir / "objects" / *relative;

  std::error_code error;
  const bool exists = std::filesystem::exists(path, error);
  if (error) return utils::fail(utils::IoError::from_error_code(error).to_string());
  if (exists) {
    if (!options.verify) return std::optional<net::DownloadParam>();
    // A present file that cannot be hashed counts as damaged: it falls through to the download
    // below instead of failing the check.
    auto actual = net::file_sha1_hex(path);
    if (actual && *actual == hash) return std::optional<net::DownloadParam>();
  }

  auto address = options.official_base.join(*relative);
  if (!address) return utils::fail(std::string(utils::url::error_text(address.error())));
  auto candidates = net::url_candidates_by_source(*address, kAssetKinds, options.order);
  if (!candidates) return utils::fail(std::move(candidates).error());
  OLVEX_TRY(auto param, vanilla_download_param(std::move(candidates).value(), path, hash));
  return std::optional<net::DownloadParam>(std::move(param));
}

boost::asio::awaitable<utils::Result<std::vector<net::DownloadParam>, std::string>> check_asset_objects(
    std::vector<std::string> hashes, ObjectValidation options) {
  // Taken before the closure below moves the hash list away, which would leave its size unusable.
  const std::size_t count = hashes.size();
  const std::size_t parallelism = options.parallelism;
  // The closure owns the hashes and options, so the jobs do not depend on the coroutine's
  // parameters.
  auto check = [hashes = std::move(hashes), options = std::move(options)](std::size_t i) {
    return check_asset_object(hashes[i], options);
  };
  co_return co_await runtime::parallel_blocking_found(count, parallelism, std::move(check));
}

}  // namespace olvex::instance::version
