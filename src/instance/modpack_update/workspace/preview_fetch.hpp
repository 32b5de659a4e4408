#pragma once
// The listing and pack manifest of a remote modpack archive, for the code that reads single
// entries of it by ranges (the update preview, the file diff): from the instance's listing
// cache when it still parses, otherwise from the archive's central directory and manifest
// entry, after which the cache is rewritten.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "instance/modpack_update/workspace/listing_cache.hpp"
#include "shell/app_handle.hpp"
#include "tasks/download/range_source.hpp"
#include "tasks/download/zip_listing.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// A manifest entry is read by ranges only up to this size.
inline constexpr std::uint64_t kManifestEntryLimit = 33'554'432;

struct ArchiveListing {
  tasks::download::ZipListing listing;
  remote::ParsedPackManifest manifest;
};

// Which cache file the listing belongs to.
struct ListingCacheKey {
  std::filesystem::path instance_dir;
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string version_id;
  std::string archive_sha1;
};

// `cached` is what read_listing_cache found for `key` (or nothing); `source` reads the archive.
// Fails with the range reader's text, or "MODPACK_MANIFEST_PARSE_ERROR" when neither manifest
// entry parses. A cache that cannot be written is only warned.
boost::asio::awaitable<utils::Result<ArchiveListing, std::string>> remote_archive_listing(
    shell::AppHandle app, std::optional<modpack_update::ListingCache> cached, const tasks::download::RangeSource& source,
    ListingCacheKey key);

}  // namespace olvex::instance::modpack_update
