/*
 * Stores and reloads one record per version id in the instance's remote folder. Both directions
 * take their path from listing_cache_path, which refuses an id unfit as a file name before the
 * cache file is touched. Reading folds every failure into "no record", while writing reports the
 * step that failed.
 */
#include "instance/modpack_update/workspace/listing_cache.hpp"

#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/file_fault.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(ListingCache, "ListingCache", Lenient, field("schema", &ListingCache::schema, Required),
                    field("platform", &ListingCache::platform, Required),
                    field("versionId", &ListingCache::version_id, Required),
                    field("archiveSha1", &ListingCache::archive_sha1, Required),
                    field("listing", &ListingCache::listing, Required),
                    field("manifestEntry", &ListingCache::manifest_entry, Required),
                    field("manifest", &ListingCache::manifest, Required));

namespace fs = std::filesystem;

std::optional<fs::path> listing_cache_path(const fs::path& instance_dir, std::string_view version_id) {
  if (!is_file_key(version_id)) return std::nullopt;
  return remote::remote_dir(instance_dir) / (std::string(version_id) + ".listing.json");
}

std::optional<ListingCache> read_listing_cache(const fs::path& instance_dir, OriginPlatform platform,
                                               std::string_view version_id, std::string_view archive_sha1) {
  const auto path = listing_cache_path(instance_dir, version_id);
  if (!path) return std::nullopt;
  auto text = read_regular_file(*path);
  // The read can fail, or succeed without giving a text; both count as no record.
  if (!text || !*text) return std::nullopt;
  ListingCache record;
  if (!codec::decode_text(**text, record)) return std::nullopt;
  // The file name carries only the version id, so the other values are compared here: a listing
  // stored for the same id but another archive SHA-1 is ignored rather than applied to an archive
  // it does not describe.
  if (record.schema != kListingCacheSchema || record.platform != platform || record.version_id != version_id ||
      record.archive_sha1 != archive_sha1) {
    return std::nullopt;
  }
  return record;
}

utils::Result<void, utils::IoError> write_listing_cache(const fs::path& instance_dir, const ListingCache& record,
                                                        utils::FileOps& ops) {
  const auto path = listing_cache_path(instance_dir, record.version_id);
  if (!path) {
    return utils::fail(utils::IoError::custom(utils::IoErrorKind::InvalidInput,
                                              "version id names no cache file: " + record.version_id));
  }
  // The folder has to exist before the file can be written. A fault here names the folder, the
  // later ones name the cache file.
  if (auto made = utils::create_dir_all(path->parent_path(), ops); !made) {
    return utils::fail(utils::wrap_file_fault(std::move(made).error(), path->parent_path(), instance_dir));
  }
  // Encoded in full before the file is touched, so a record that cannot be encoded leaves an
  // earlier cache file as it was.
  auto encoded = codec::encode_compact(record);
  if (!encoded) {
    return utils::fail(utils::wrap_file_fault(
        utils::IoError::custom(utils::IoErrorKind::Other, encoded.error().to_string()), *path, instance_dir));
  }
  if (auto written = utils::write_file_atomically(*path, *encoded, ops); !written) {
    return utils::fail(utils::wrap_file_fault(std::move(written).error(), *path, instance_dir));
  }
  return {};
}

}  // namespace olvex::instance::modpack_update
