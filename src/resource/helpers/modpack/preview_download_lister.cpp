/*
 * Supplies the update preview with a pack's download listing by pairing the archive lister with a
 * blob downloader made for the instance folder, and registers that pairing in the app's managed
 * state.
 */
#include "resource/helpers/modpack/preview_download_lister.hpp"

#include <utility>

#include "instance/modpack_update/preview/preview.hpp"
#include "resource/helpers/modpack/archive_file_listing.hpp"

namespace olvex::resource::helpers::modpack {

namespace {

// `manifest` is held by reference across the await, so the caller must keep it alive until the
// listing finishes.
boost::asio::awaitable<utils::Result<instance::modpack_update::sources::ArchiveListing, utils::OlvexError>>
list_for_preview(shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest,
                 std::filesystem::path instance_dir, instance::InstanceOrigin origin) {
  // Made before the call below, which moves `app` and `instance_dir` away.
  auto download = instance::modpack_update::sources::blob_file_downloader(app, instance_dir);
  co_return co_await list_archive_for_preview(std::move(app), manifest, std::move(instance_dir), std::move(origin),
                                              std::move(download));
}

}  // namespace

void install_preview_download_lister(const shell::AppHandle& app) {
  app.manage(instance::modpack_update::PreviewDownloadLister{&list_for_preview});
}

}  // namespace olvex::resource::helpers::modpack
