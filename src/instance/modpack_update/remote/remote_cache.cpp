/*
 * Saves remote modpack records and decides whether a stored one may be used again. Both path
 * makers refuse names that are not one path component, and saving and reading go through them.
 * save_remote_cache writes a temporary file and renames it; read_remote_cache decodes the record
 * and then rejects it at the first mismatch with the key, the instance or the files on disk.
 * load_remote_cache builds on that and adds the locators, which are not part of the stored record.
 */
#include "instance/modpack_update/remote/remote_cache.hpp"

#include <cctype>
#include <system_error>
#include <vector>

#include "instance/modpack_update/sources/manifest_validation.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/record.hpp"
#include "utils/hex.hpp"
#include "utils/path_guard.hpp"
#include "utils/utf8_lossy.hpp"
#include "utils/uuid.hpp"

namespace olvex::instance::modpack_update::remote {

// The two archive fields are Optional because a channel version has no archive. They belong
// together: read_remote_cache accepts both or neither.
OLVEX_RECORD_DEFINE(RemoteCache, "RemoteCache", Lenient, field("schema", &RemoteCache::schema, Required),
                    field("platform", &RemoteCache::platform, Required),
                    field("versionId", &RemoteCache::version_id, Required),
                    field("archiveSha1", &RemoteCache::archive_sha1, Optional),
                    field("archiveSize", &RemoteCache::archive_size, Optional),
                    field("root", &RemoteCache::root, Required), field("remote", &RemoteCache::remote, Required));

namespace {

namespace fs = std::filesystem;
using utils::fail;
using utils::IoError;
using utils::IoErrorKind;

bool names_a_file(std::string_view key) { return utils::check_path_component(key).has_value(); }

std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link at the archive's path counts as no
  // regular file.
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// Component by component, as the record was written: "a/b/" and "a//b" are "a/b", "." parts
// in the middle are dropped.
bool same_components(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    bool first = true;
    for (const fs::path& part : p) {
      const std::string text = part.string();
      // A leading "." is kept, so "./a" and "a" differ, while "a/./b" equals "a/b". The comparison
      // is on text alone: ".." is not resolved and the disk is not consulted.
      if (text.empty() || (text == "." && !first)) continue;
      out.push_back(text);
      first = false;
    }
    return out;
  };
  return parts(a) == parts(b);
}

// Every Cached file must still exist with its recorded size, and one Listed file rejects the whole
// list. Only sizes are compared, no file is hashed; the other source kinds pass without a look at
// the disk.
bool usable_files(const std::vector<StoredRemoteFile>& files) {
  for (const StoredRemoteFile& file : files) {
    if (std::holds_alternative<StoredFileSource::Listed>(file.source.value)) return false;
    if (const auto* cached = std::get_if<StoredFileSource::Cached>(&file.source.value)) {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(cached->path, error);
      if (error || size != file.key.size) return false;
    }
  }
  return true;
}

// The whole buffer through `ops`: one write call may take only part of it.
utils::Result<void, IoError> write_new_file(const fs::path& path, std::string_view bytes, utils::FileOps& ops) {
  // create_new needs the name to be free, so a leftover is removed first; that there was none is
  // no failure.
  if (auto removed = ops.remove(path); !removed && removed.error().kind() != IoErrorKind::NotFound) {
    return fail(std::move(removed).error());
  }
  OLVEX_TRY(const int fd, ops.create_new(path, 0644));
  while (!bytes.empty()) {
    auto written = ops.write(fd, bytes);
    // A write of zero bytes counts as a failure, because the loop would otherwise never end.
    if (!written || *written == 0) {
      (void)ops.close(fd);
      return fail(written ? IoError::custom(IoErrorKind::WriteZero, std::string(utils::kWriteZeroMessage))
                          : std::move(written).error());
    }
    // If 6 of 10 bytes were taken, the next call gets the remaining 4.
    bytes.remove_prefix(*written);
  }
  // Synced before the caller renames the file, so that the final name does not come to stand for
  // data that has not reached the disk.
  if (auto synced = ops.sync(fd); !synced) {
    (void)ops.close(fd);
    return fail(std::move(synced).error());
  }
  // An error from close is returned too, and it stops the rename like a failed write.
  return ops.close(fd);
}

}  // namespace

fs::path remote_dir(const fs::path& instance_dir) { return instance_dir / ".olvex-update" / "remote"; }

std::optional<fs::path> remote_cache_path(const fs::path& instance_dir, std::string_view key) {
  if (!names_a_file(key)) return std::nullopt;
  return remote_dir(instance_dir) / (std::string(key) + ".zip");
}

std::optional<fs::path> remote_record_path(const fs::path& instance_dir, std::string_view version_id) {
  if (!names_a_file(version_id)) return std::nullopt;
  return remote_dir(instance_dir) / (std::string(version_id) + ".remote.json");
}

utils::Result<void, IoError> save_remote_cache(const fs::path& instance_dir, const RemoteCache& cache,
                                               utils::FileOps& ops) {
  const auto path = remote_record_path(instance_dir, cache.version_id);
  if (!path) return fail(IoError::custom(IoErrorKind::InvalidInput, "version id names no cache file: " + cache.version_id));
  // The root is stored as text and later compared with the instance folder, so it has to survive
  // encoding unchanged.
  if (!utils::is_valid_utf8(cache.root)) {
    return fail(IoError::custom(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"));
  }
  OLVEX_CHECK(utils::create_dir_all(path->parent_path(), ops));
  auto encoded = codec::encode_pretty(cache);
  if (!encoded) return fail(IoError::custom(IoErrorKind::InvalidData, encoded.error().to_string()));
  // A name of this write's own: two writers of one version's record (two diffs fetching the same
  // previous version) never remove or rename each other's temporary file.
  const fs::path temporary = fs::path(path->string() + "." + utils::Uuid::v4().hyphenated() + ".tmp");
  OLVEX_CHECK(write_new_file(temporary, *encoded, ops));
  // The temporary name is the final path plus a suffix, so both lie in the same folder and the
  // rename replaces an old record in one step.
  return ops.rename(temporary, *path);
}

std::optional<RemoteCache> read_remote_cache(OriginPlatform platform, const fs::path& instance_dir, const CacheKey& key) {
  const auto path = remote_record_path(instance_dir, key.version_id);
  if (!path) return std::nullopt;
  if (key.archive_sha1 && !utils::is_sha1_hex(*key.archive_sha1, utils::Sha1HexRule::any_case)) return std::nullopt;
  auto text = utils::read_file(*path);
  if (!text) return std::nullopt;
  RemoteCache cache;
  if (!codec::decode_text(*text, cache)) return std::nullopt;
  // The version id is compared although the file was found by it: on a file system that ignores
  // case, "1.0-A" and "1.0-a" name the same record file.
  if (cache.schema != kRemoteCacheSchema || cache.platform != platform || cache.version_id != key.version_id) {
    return std::nullopt;
  }
  // Cached files are recorded with paths built from the instance folder, so a record carried along
  // to a copied or moved instance would still point into the old one.
  if (!same_components(fs::path(cache.root), instance_dir)) return std::nullopt;
  if (key.archive_sha1) {
    // The recorded size must be present: a missing archive also yields no size, and the comparison
    // below would take two absent values as equal.
    if (cache.archive_sha1 != key.archive_sha1 || !cache.archive_size) return std::nullopt;
    const auto archive = remote_cache_path(instance_dir, *key.archive_sha1);
    if (!archive || regular_file_size(*archive) != cache.archive_size) return std::nullopt;
  } else if (cache.archive_sha1 || cache.archive_size) {
    // The key names no archive but the record does, so it was built from another kind of source.
    return std::nullopt;
  }
  if (!usable_files(cache.remote.files)) return std::nullopt;
  if (cache.remote.component_pack && !usable_files(cache.remote.component_pack->files)) return std::nullopt;
  return cache;
}

std::optional<sources::RemoteModpack> load_remote_cache(OriginPlatform platform, const fs::path& instance_dir,
                                                        const CacheKey& key, const PackLocatorMaker& make_locator) {
  auto cache = read_remote_cache(platform, instance_dir, key);
  if (!cache) return std::nullopt;
  sources::RemoteModpack loaded;
  loaded.record = std::move(cache->remote);
  auto attach = [&](const std::vector<StoredRemoteFile>& files) {
    for (const StoredRemoteFile& file : files) {
      const auto* pack = std::get_if<StoredFileSource::Pack>(&file.source.value);
      // Files from pack versions 7, 7 and 9 lead to two make_locator calls; the second file of
      // version 7 finds its locator already there.
      if (pack == nullptr || loaded.locators.contains(pack->version_id)) continue;
      loaded.locators.emplace(pack->version_id, make_locator(pack->version_id));
    }
  };
  attach(loaded.record.files);
  if (loaded.record.component_pack) attach(loaded.record.component_pack->files);
  StoredRemoteModpack& remote = loaded.record;
  remote.disabled_authoritative = remote.disabled_authoritative || remote.rules_manifest;
  return loaded;
}

}  // namespace olvex::instance::modpack_update::remote
