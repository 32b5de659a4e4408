#pragma once
// Whether an update source's remote modpack is already at hand in ".olvex-update" (its
// prepared record, or its archive on disk) or must be previewed by range reads of the archive
// over the network.

#include <filesystem>
#include <optional>
#include <string>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"

namespace olvex::instance::modpack_update::sources {
struct UpdateSource;
}

namespace olvex::instance::modpack_update {

struct RemotePreviewTarget {
  std::string url;
  std::string sha1;
  friend bool operator==(const RemotePreviewTarget&, const RemotePreviewTarget&) = default;
};

// What a cached record of the source must match: its version, and its archive's SHA-1 when it
// comes as one archive.
remote::CacheKey source_cache_key(const sources::UpdateSource& source);

// The source's stored remote cache when it may be used (remote::read_remote_cache); never fails.
std::optional<remote::RemoteCache> load_remote_cache(OriginPlatform platform, const std::filesystem::path& instance_dir,
                                                     const sources::UpdateSource& source);

// "remote/<sha1>.zip" of the source's archive when it is a regular file there; nothing for a
// source without an archive, a SHA-1 that names no file, a missing file, a folder, a link or
// unreadable metadata.
std::optional<std::filesystem::path> cached_remote_archive(const std::filesystem::path& instance_dir,
                                                           const sources::UpdateSource& source);

// The archive to preview by range reads: only for a Modrinth or CurseForge link with an
// installed version whose source is an archive, and only when neither the prepared record nor
// the archive is on disk.
std::optional<RemotePreviewTarget> remote_preview_target(OriginPlatform platform,
                                                         const std::filesystem::path& instance_dir,
                                                         const sources::UpdateSource& source,
                                                         bool no_installed_version);

}  // namespace olvex::instance::modpack_update
