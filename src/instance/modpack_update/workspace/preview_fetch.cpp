#include "instance/modpack_update/workspace/preview_fetch.hpp"

#include <array>
#include <string_view>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "tasks/download/zip_directory.hpp"
#include "tasks/download/zip_entry_reader.hpp"
#include "utils/logging/logger.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update {

namespace {

constexpr std::string_view kPreviewFetchLogTarget = "app_lib::instance::modpack_update::preview_fetch";

// A CurseForge pack names its manifest first; a Modrinth pack that happens to carry a stray
// "manifest.json" still answers through its index.
constexpr std::array<std::string_view, 2> kManifestCandidates = {"manifest.json", "modrinth.index.json"};

const tasks::download::ZipEntry* entry_named(const tasks::download::ZipListing& listing, std::string_view name) {
  for (const auto& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// A version id from the remote answer that could not name the cache file keeps the cache out
// of it altogether: nothing is read for it and nothing written.
bool names_a_cache_file(const ListingCacheKey& key) { return modpack_update::is_file_key(key.version_id); }

void store_listing(const ListingCacheKey& key, const tasks::download::ZipListing& listing, std::string_view entry,
                   std::string manifest_text) {
  if (!names_a_cache_file(key)) return;
  modpack_update::ListingCache record;
  record.platform = key.platform;
  record.version_id = key.version_id;
  record.archive_sha1 = key.archive_sha1;
  record.listing = listing;
  record.manifest_entry = std::string(entry);
  record.manifest = std::move(manifest_text);
  if (auto written = modpack_update::write_listing_cache(key.instance_dir, record); !written) {
    OLVEX_LOG_WARN(kPreviewFetchLogTarget, "cannot write modpack listing cache: {}", written.error().to_string());
  }
}

}  // namespace

boost::asio::awaitable<utils::Result<ArchiveListing, std::string>> remote_archive_listing(
    shell::AppHandle app, std::optional<modpack_update::ListingCache> cached, const tasks::download::RangeSource& source,
    ListingCacheKey key) {
  if (cached && names_a_cache_file(key) && cached->platform == key.platform && cached->version_id == key.version_id &&
      cached->archive_sha1 == key.archive_sha1) {
    if (auto manifest = remote::parse_pack_manifest_entry(app, cached->manifest_entry, cached->manifest)) {
      OLVEX_LOG_INFO(kPreviewFetchLogTarget, "modpack preview range: listing of {} entries from the cache",
                     cached->listing.entries.size());
      co_return ArchiveListing{std::move(cached->listing), std::move(manifest)};
    }
  }
  cached.reset();

  auto listing = co_await tasks::download::range_zip_central_directory(source);
  if (!listing) co_return utils::fail(std::move(listing).error());

  for (std::string_view candidate : kManifestCandidates) {
    const tasks::download::ZipEntry* entry = entry_named(*listing, candidate);
    if (entry == nullptr) continue;
    auto bytes = co_await tasks::download::range_zip_entry_fetch(source, *listing, *entry, kManifestEntryLimit);
    if (!bytes) co_return utils::fail(std::move(bytes).error());
    auto manifest = remote::parse_pack_manifest_entry(app, candidate, *bytes);
    if (!manifest) continue;
    // The cache keeps the manifest as JSON text: bytes that are not UTF-8 would not come back
    // the same, so such a manifest is only used this once.
    if (utils::is_valid_utf8(*bytes)) store_listing(key, *listing, candidate, std::move(*bytes));
    co_return ArchiveListing{std::move(*listing), std::move(manifest)};
  }
  co_return utils::fail(std::string(code_text(InstanceError::ModpackManifestParseError)));
}

}  // namespace olvex::instance::modpack_update
