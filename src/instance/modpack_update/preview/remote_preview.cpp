/*
 * Tells whether a release has to be previewed over the network or is already stored for the
 * instance. The target function asks for the prepared record first and then for the archive file,
 * and a hit in either means there is nothing to preview. No state is kept between calls, so each
 * one looks again.
 */
#include "instance/modpack_update/preview/remote_preview.hpp"

#include <system_error>

#include "instance/modpack_update/sources/channel_client.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;

remote::CacheKey source_cache_key(const sources::UpdateSource& source) {
  remote::CacheKey key{source.version_id, std::nullopt};
  // A source of another kind leaves the SHA-1 unset, and its key then carries the version alone.
  if (const auto* archive = std::get_if<sources::UpdateSource::Archive>(&source.source)) key.archive_sha1 = archive->sha1;
  return key;
}

std::optional<remote::RemoteCache> load_remote_cache(OriginPlatform platform, const fs::path& instance_dir,
                                                     const sources::UpdateSource& source) {
  return remote::read_remote_cache(platform, instance_dir, source_cache_key(source));
}

std::optional<fs::path> cached_remote_archive(const fs::path& instance_dir, const sources::UpdateSource& source) {
  const auto* archive = std::get_if<sources::UpdateSource::Archive>(&source.source);
  if (archive == nullptr) return std::nullopt;
  auto path = remote_archive_path(instance_dir, archive->sha1);
  if (!path) return std::nullopt;
  std::error_code error;
  // Looks at the path itself without following links: a link to a valid zip is not a regular file
  // here and counts as absent.
  const fs::file_status status = fs::symlink_status(*path, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  return path;
}

std::optional<RemotePreviewTarget> remote_preview_target(OriginPlatform platform, const fs::path& instance_dir,
                                                         const sources::UpdateSource& source,
                                                         bool no_installed_version) {
  // The checks that need no disk access come first.
  if (platform != OriginPlatform::Modrinth && platform != OriginPlatform::Curseforge) return std::nullopt;
  if (no_installed_version) return std::nullopt;
  const auto* archive = std::get_if<sources::UpdateSource::Archive>(&source.source);
  if (archive == nullptr) return std::nullopt;
  if (load_remote_cache(platform, instance_dir, source)) return std::nullopt;
  if (cached_remote_archive(instance_dir, source)) return std::nullopt;
  return RemotePreviewTarget{archive->url, archive->sha1};
}

}  // namespace olvex::instance::modpack_update
