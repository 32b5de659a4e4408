/*
 * Both entries check the archive's line, have the manifest resolve its downloads and build a
 * listing from them, and the first step to fail ends the coroutine with its error. The preview
 * stops at that listing, while the full preparation also hashes the overrides and merges both into
 * the remote modpack. The manifest is held by reference across the suspensions, so the caller must
 * keep it alive until the returned task has finished.
 */
#include "resource/helpers/modpack/archive_file_listing.hpp"

#include <chrono>
#include <utility>
#include <vector>

#include "instance/modpack_update/sources/override_hashing.hpp"
#include "resource/helpers/modpack/archive_line.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::resource::helpers::modpack {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace sources = instance::modpack_update::sources;
using instance::modpack_update::StoredRemoteModpack;
using sources::ArchiveListing;
using utils::fail;
using utils::OlvexError;

namespace {

// Everything both entries share once the line has been checked.
asio::awaitable<utils::Result<ArchiveListing, OlvexError>> listing_of_line(
    shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest, ArchiveLine line,
    fs::path instance_dir, sources::ArchiveFileDownloader download) {
  // The directory is passed on as it is here because build_archive_listing still needs it; only
  // that last use moves it away.
  auto downloads = co_await manifest.download_items(app, instance_dir);
  if (!downloads) co_return fail(std::move(downloads).error());
  instance::modpack_update::BaselineLoader loader{line.loader_type, std::move(line.loader_version)};
  co_return co_await sources::build_archive_listing(manifest, std::move(line.game_version), std::move(loader),
                                                    std::move(downloads).value(), std::move(instance_dir),
                                                    std::move(download));
}

}  // namespace

asio::awaitable<utils::Result<StoredRemoteModpack, OlvexError>> list_archive_downloads(
    shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest, fs::path archive,
    fs::path instance_dir, std::string instance_name, instance::InstanceOrigin origin, sources::UpdateSource target,
    sources::ArchiveFileDownloader download) {
  // Comes first so that an archive of another line is refused before download_items is called.
  auto line = check_archive_line(manifest, origin);
  if (!line) co_return fail(std::move(line).error());
  auto listing = co_await listing_of_line(app, manifest, std::move(line).value(), instance_dir, std::move(download));
  if (!listing) co_return fail(std::move(listing).error());
  // Has to wait for the listing, which tells the override folders and the pack format. The listing
  // in turn may be moved away only after this call has ended.
  auto overrides =
      co_await sources::hash_archive_overrides(std::move(archive), listing->override_folders, std::move(instance_name),
                                               listing->pack_format);
  if (!overrides) co_return fail(std::move(overrides).error());
  const sources::SourceTarget source_target{std::move(target.version_id), std::move(target.label)};
  co_return sources::collect_source_files(source_target, std::move(listing).value(), std::move(overrides).value());
}

asio::awaitable<utils::Result<ArchiveListing, OlvexError>> list_archive_for_preview(
    shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest, fs::path instance_dir,
    instance::InstanceOrigin origin, sources::ArchiveFileDownloader download) {
  auto line = check_archive_line(manifest, origin);
  if (!line) co_return fail(std::move(line).error());
  // Started after the line check, so the logged time covers resolving the downloads and building
  // the listing. A failed listing returns before the log line.
  const auto started = std::chrono::steady_clock::now();
  auto listing = co_await listing_of_line(app, manifest, std::move(line).value(), std::move(instance_dir),
                                          std::move(download));
  if (!listing) co_return listing;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  OLVEX_LOG_INFO(sources::kSourcesLogTarget, "modpack archive files: {} downloads, platform lookup elapsed_ms={}",
                 listing->files.size(), elapsed);
  co_return listing;
}

}  // namespace olvex::resource::helpers::modpack
