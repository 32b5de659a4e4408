#pragma once
// Making sure a version's asset index is in the shared assets folder and listing what its
// objects need: the index file <assets>/indexes/<id>.json is fetched from the configured
// sources when missing (an index that is there is used as it is, never hashed), then every
// object is checked and the downloads of the missing (or, with verify, damaged) ones are
// returned for the caller to hand to the task system.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/asset_index.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/net/json_request.hpp"
#include "tasks/task_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::version {

inline constexpr std::string_view kAssetNetworkError = "NETWORK_ERROR";
inline constexpr std::uint64_t kAssetIndexAttempts = 10;

struct AssetFetchOptions {
  // Blocking jobs for the object checks; 0 is one per processor.
  std::size_t parallelism = 0;
  // The waits and warnings between attempts of the index request.
  tasks::net::JsonFetchOptions json;
};

// Where the index is requested, in this order, each address once: per source of `order`, the
// official packages address (/v1/packages/<sha1>/<id>.json on the version-metadata host) or
// the mirror's assets/indexes/<id>.json; then the record's own url. "NETWORK_ERROR" when the
// record's url or the packages address is no valid address.
utils::Result<std::vector<utils::url::Url>, utils::OlvexError> asset_index_candidates(
    const AssetIndexInfo& info, const tasks::net::SourcePriority& order);

// The downloads of the objects to fetch, one per object file, in the order of the index's
// objects; or the error: "ASSET_INDEX_PARSE_ERROR" for an index file on disk that does not
// read, "NETWORK_ERROR", "NO_DOWNLOAD_API", the text of the last failed request, of a file or
// URL failure, of an unsafe index id or object hash, or "no vanilla download source
// available". The index file is replaced whole (temporary file and rename), so a crash or a
// second call fetching the same index never leaves a damaged one.
boost::asio::awaitable<utils::Result<std::vector<tasks::PTaskParam>, utils::OlvexError>> asset_index_fetch(
    tasks::net::HttpClient client, tasks::net::SourcePriority order, std::filesystem::path assets_dir,
    AssetIndexInfo info, bool verify, AssetFetchOptions options = {});

}  // namespace olvex::instance::version
