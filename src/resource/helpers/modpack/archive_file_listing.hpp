#pragma once
// A CurseForge or Modrinth archive on disk turned into what an update works from: its line
// checked against the instance's before any platform request, the files its manifest names
// resolved (recorded or fetched into the instance's file cache), and for a full preparation its
// override files hashed and everything merged into one remote modpack.

#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote/archive_listing.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

// The remote modpack of the archive at `archive`, for `target`.
boost::asio::awaitable<utils::Result<instance::modpack_update::StoredRemoteModpack, utils::OlvexError>>
list_archive_downloads(shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest,
                       std::filesystem::path archive, std::filesystem::path instance_dir,
                       std::string instance_name, instance::InstanceOrigin origin,
                       instance::modpack_update::sources::UpdateSource target,
                       instance::modpack_update::sources::ArchiveFileDownloader download);

// The listing alone (no overrides, no merge), for update previews; logs its count and time.
boost::asio::awaitable<utils::Result<instance::modpack_update::sources::ArchiveListing, utils::OlvexError>>
list_archive_for_preview(shell::AppHandle app, const instance::helpers::modpack::ModpackManifest& manifest,
                         std::filesystem::path instance_dir, instance::InstanceOrigin origin,
                         instance::modpack_update::sources::ArchiveFileDownloader download);

}  // namespace olvex::resource::helpers::modpack
