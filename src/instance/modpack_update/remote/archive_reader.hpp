#pragma once
// Reading a modpack archive of an update into a remote modpack. The archive readers (platform
// manifests, MultiMC exports, the platform lookups of the files a manifest names) sit with the
// platform clients above the instance code, so they install the reading here as a hook when the
// application is set up; without it every archive source fails with kNoArchiveReader.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote/archive_listing.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::remote {

inline constexpr std::string_view kNoArchiveReader = "modpack archives cannot be read: no archive reader is installed";

struct ArchiveRead {
  std::filesystem::path archive;
  std::filesystem::path instance_dir;
  // Handed on to the override listing, which leaves the instance's own version files out.
  std::string instance_name;
  InstanceOrigin origin;
  sources::UpdateSource target;
  // Staged from the user's disk: a CurseForge, Modrinth or MultiMC archive. Otherwise it was
  // downloaded from its platform and only a platform manifest is taken.
  bool staged = false;
  sources::ArchiveFileDownloader download;
};

using ArchiveReadResult = utils::Result<StoredRemoteModpack, utils::OlvexError>;

// Managed state: the archive half of the preparation.
struct ArchiveReader {
  std::function<boost::asio::awaitable<ArchiveReadResult>(shell::AppHandle app, ArchiveRead request)> read;
};

// The readers' errors unchanged.
boost::asio::awaitable<ArchiveReadResult> read_update_archive(shell::AppHandle app, ArchiveRead request);

}  // namespace olvex::instance::modpack_update::remote
