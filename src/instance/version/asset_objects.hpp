#pragma once
// Checking the objects of an asset index on disk: each distinct object is looked for at
// <assets>/objects/<first two hash characters>/<hash>, and, when asked, hashed. What is
// missing or damaged becomes a download description; nothing is downloaded here.
//
// The checks run on a bounded number of blocking jobs (never thousands of files open at
// once), and objects that several asset names share are checked, and described, once: two
// downloads never write the same file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/version/asset_index.hpp"
#include "tasks/net/download_param.hpp"
#include "tasks/net/download_source.hpp"
#include "utils/result.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::version {

struct ObjectValidation {
  std::filesystem::path assets_dir;
  // The official asset-object base address; each object's address is base + "<xx>/<hash>".
  utils::url::Url official_base;
  tasks::net::SourcePriority order;
  // Hash present objects; without it a check is one existence test.
  bool verify = false;
  // Blocking jobs at most; 0 is one per processor.
  std::size_t parallelism = 0;
};

// The hashes of the index's objects in map order, each once (its first place).
std::vector<std::string> distinct_object_hashes(const AssetIndex& index);

// One object: none when it is present (and, with verify, matches its hash), a description
// when it has to be fetched, or the failure's text (a malformed hash, a failed existence
// test, an address that cannot be made). Blocking.
utils::Result<std::optional<tasks::net::DownloadParam>, std::string> check_asset_object(const std::string& hash,
                                                                                        const ObjectValidation& options);

// Every hash, concurrently; the descriptions in the order of `hashes`, or the first failure
// in that order (all checks still run to their end).
boost::asio::awaitable<utils::Result<std::vector<tasks::net::DownloadParam>, std::string>> check_asset_objects(
    std::vector<std::string> hashes, ObjectValidation options);

}  // namespace olvex::instance::version
