#pragma once
// The remote modpack cache in an instance's update workspace: one record per version,
// "<instance>/.olvex-update/remote/<versionId>.remote.json", written through "….json.tmp" and a
// rename so that a reader sees the old record or the new one, never a part. Beside it the
// archives of archive sources ("<sha1>.zip") and the archive file cache ("files/<sha1>").
//
// A version id or SHA-1 names a file only when it is one safe path component: otherwise no path
// is made, nothing is read and nothing is written for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::packs {
class PackLocator;
}
namespace olvex::instance::modpack_update::sources {
struct RemoteModpack;
}

namespace olvex::instance::modpack_update::remote {

inline constexpr std::uint32_t kRemoteCacheSchema = 2;

struct RemoteCache {
  std::uint32_t schema = kRemoteCacheSchema;
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string version_id;
  std::optional<std::string> archive_sha1;
  std::optional<std::uint64_t> archive_size;
  std::string root;
  StoredRemoteModpack remote;
  friend bool operator==(const RemoteCache&, const RemoteCache&) = default;
};
OLVEX_RECORD_DECLARE(RemoteCache)

// What a cached record must match: the version, and for an archive source its SHA-1.
struct CacheKey {
  std::string version_id;
  std::optional<std::string> archive_sha1;
};

// "<instance>/.olvex-update/remote".
std::filesystem::path remote_dir(const std::filesystem::path& instance_dir);
// "<remote dir>/<key>.zip": a staged or downloaded archive named by its SHA-1.
std::optional<std::filesystem::path> remote_cache_path(const std::filesystem::path& instance_dir, std::string_view key);
// "<remote dir>/<versionId>.remote.json".
std::optional<std::filesystem::path> remote_record_path(const std::filesystem::path& instance_dir,
                                                        std::string_view version_id);

// Pretty-printed through a temporary name of its own (a fresh UUID) and one rename; the remote folder is made when
// missing. A version id that names no file and an instance path that is not UTF-8 fail before
// anything is written.
utils::Result<void, utils::IoError> save_remote_cache(const std::filesystem::path& instance_dir, const RemoteCache& cache,
                                                      utils::FileOps& ops = utils::system_file_ops());

// The stored record when it may be used for `key` on `platform`: schema 2, the same platform,
// version and instance folder, the archive on disk with the recorded size (or no archive at
// all), no listed file and every cached file present with its size. Anything else, an unreadable
// or damaged file included, is nothing.
std::optional<RemoteCache> read_remote_cache(OriginPlatform platform, const std::filesystem::path& instance_dir,
                                             const CacheKey& key);

// Makes the locator of one channel version's packs.
using PackLocatorMaker = std::function<std::shared_ptr<packs::PackLocator>(std::int64_t version_id)>;

// The stored remote modpack ready for use, able to fetch its packs like a fresh one: the
// pack-sourced files of both file lists get one locator per version id they name, made once.
// A record from a channel manifest trusts its disabled marks even when an older writer left
// that flag off.
std::optional<sources::RemoteModpack> load_remote_cache(OriginPlatform platform,
                                                        const std::filesystem::path& instance_dir, const CacheKey& key,
                                                        const PackLocatorMaker& make_locator);

}  // namespace olvex::instance::modpack_update::remote
