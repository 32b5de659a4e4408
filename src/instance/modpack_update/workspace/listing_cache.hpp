#pragma once
// The listing cache of a remote archive, "remote/<versionId>.listing.json" in ".olvex-update":
// the archive's central directory and its modpack manifest, so that a later preview reads the
// archive by ranges without listing it again. Written compactly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "tasks/download/zip_listing.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::uint32_t kListingCacheSchema = 1;

struct ListingCache {
  std::uint32_t schema = kListingCacheSchema;
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string version_id;
  std::string archive_sha1;
  tasks::download::ZipListing listing;
  std::string manifest_entry;
  std::string manifest;
  friend bool operator==(const ListingCache&, const ListingCache&) = default;
};
OLVEX_RECORD_DECLARE(ListingCache)

// "<instance>/.olvex-update/remote/<versionId>.listing.json", nothing for a version id that
// names no file.
std::optional<std::filesystem::path> listing_cache_path(const std::filesystem::path& instance_dir,
                                                        std::string_view version_id);

// The record when it was made for this platform, version and archive with schema 1; never
// fails: a missing, damaged or non-regular file, or any mismatch, is no record.
std::optional<ListingCache> read_listing_cache(const std::filesystem::path& instance_dir, OriginPlatform platform,
                                               std::string_view version_id, std::string_view archive_sha1);

// Through a flushed temporary file and one rename, making the folder when missing. A version id
// that names no file stores nothing and fails as invalid input; file failures carry a file
// fault naming the step's path. Callers log a failure and go on without the cache.
utils::Result<void, utils::IoError> write_listing_cache(const std::filesystem::path& instance_dir,
                                                        const ListingCache& record,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
