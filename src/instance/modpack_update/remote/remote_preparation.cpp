/*
 * Produces the remote modpack an instance is to be updated to. prepare_remote_archive first looks
 * for a usable cache record; without one, build_remote validates a channel manifest or obtains and
 * reads an archive, and the result is written to the cache. Both routes end in checked, so a
 * cached remote meets the same conditions as a fresh one. The cache write is either done in place
 * or handed to a RemoteCacheWriteBehind, whose owner awaits settled to wait for it.
 */
#include "instance/modpack_update/remote/remote_preparation.hpp"

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/remote/archive_reader.hpp"
#include "instance/modpack_update/remote/remote_cache.hpp"
#include "instance/modpack_update/remote/source_files.hpp"
#include "instance/modpack_update/sources/blob_download.hpp"
#include "instance/modpack_update/sources/campus_pack_source.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "instance/modpack_update/sources/remote_modpack_check.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "utils/file_fault.hpp"
#include "utils/hex.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::instance::modpack_update::remote {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using sources::RemoteModpack;
using sources::UpdateSource;
using utils::fail;
using utils::OlvexError;

namespace {

using Prepared = utils::Result<RemoteModpack, OlvexError>;

OlvexError remote_invalid() { return OlvexError(InstanceError::ModpackUpdateRemoteInvalid); }

// The SHA-1 and length of a file, on the blocking pool. The outer failure is the pool's (the
// job was lost), the inner one the file's.
asio::awaitable<utils::Result<utils::Result<utils::Sha1Digest, utils::IoError>, OlvexError>> hash_archive(
    fs::path path) {
  auto job = [path = std::move(path)] { return helpers::modpack::sha1_file_hex(path); };
  auto done = co_await runtime::spawn_blocking(std::move(job));
  if (!done) co_return fail(OlvexError(runtime::olvex_message(done.error())));
  co_return std::move(done).value();
}

// A channel target leaves archive_sha1 empty, which makes the cache lookup insist on a record
// without an archive.
CacheKey cache_key(const UpdateSource& target) {
  CacheKey key{target.version_id, std::nullopt};
  if (const auto* archive = std::get_if<UpdateSource::Archive>(&target.source)) key.archive_sha1 = archive->sha1;
  return key;
}

utils::Result<void, OlvexError> check_line(const StoredRemoteModpack& remote, const InstanceOrigin& origin) {
  // The loader is compared only when the origin has a version id. With an empty one, a remote for
  // the same game version passes whatever its loader type; the game version must match in either
  // case.
  const bool loader_differs = !origin.version_id.empty() && remote.loader.type != origin.loader_type;
  if (remote.game_version != origin.game_version || loader_differs) {
    return fail(OlvexError(InstanceError::ModpackUpdateLineMismatch));
  }
  return {};
}

// Takes the remote by value and returns it unchanged when both checks pass. The line is checked
// first, so a remote that fails both reports the line mismatch.
Prepared checked(RemoteModpack remote, const InstanceOrigin& origin, const std::string& instance_name) {
  OLVEX_CHECK(check_line(remote.record, origin));
  OLVEX_CHECK(sources::check_remote_modpack(remote.record, instance_name));
  return remote;
}

// A remote together with the identity of the archive it was read from; a channel remote has none.
struct Built {
  RemoteModpack remote;
  std::optional<sources::ArchiveIdentity> archive;
};

// The instance an archive is read for and the target it stands for. The references are the
// caller's, which awaits the read.
struct ArchiveFor {
  shell::AppHandle app;
  const InstanceOrigin& origin;
  const fs::path& instance_dir;
  const std::string& instance_name;
  const UpdateSource& target;
};

// The archive's length when it holds the bytes of `sha1`; none when it cannot be read or holds
// others.
asio::awaitable<utils::Result<std::optional<std::uint64_t>, OlvexError>> matching_archive(const fs::path& archive,
                                                                                        std::string_view sha1) {
  auto hashed = co_await hash_archive(archive);
  if (!hashed) co_return fail(std::move(hashed).error());
  // Only a lost pool job is an error here. A file that cannot be read gives no value, so a missing
  // archive makes downloaded_archive fetch it and staged_archive reject the target.
  if (!*hashed || (*hashed)->hex != sha1) co_return std::optional<std::uint64_t>();
  co_return std::optional<std::uint64_t>((*hashed)->size);
}

// Neither size nor sha1 is checked here: the caller has established both, and they are passed
// through to the result.
asio::awaitable<utils::Result<Built, OlvexError>> read_archive(ArchiveFor read_for, fs::path archive, bool staged,
                                                               std::uint64_t size, std::string sha1) {
  ArchiveRead request;
  request.archive = std::move(archive);
  request.instance_dir = read_for.instance_dir;
  request.instance_name = read_for.instance_name;
  request.origin = read_for.origin;
  request.target = read_for.target;
  request.staged = staged;
  // The downloader gets its own copy of the app handle, so this has to come before the handle is
  // moved into the read below.
  request.download = sources::blob_file_downloader(read_for.app, read_for.instance_dir);
  auto read = co_await read_update_archive(std::move(read_for.app), std::move(request));
  if (!read) co_return fail(std::move(read).error());
  Built built;
  built.remote.record = std::move(read).value();
  // The identity ends up in the cache record, where a later lookup compares it with the key and
  // with the archive on disk.
  built.archive = sources::ArchiveIdentity{std::move(sha1), size};
  co_return built;
}

// For an archive that should already be in the remote folder. There is no address to fetch it
// from, so a missing or different file ends the preparation.
asio::awaitable<utils::Result<Built, OlvexError>> staged_archive(ArchiveFor read_for, fs::path archive,
                                                                 std::string sha1) {
  auto size = co_await matching_archive(archive, sha1);
  if (!size) co_return fail(std::move(size).error());
  // What cannot be read, or is not the archive that was staged, is no usable target; why is of
  // no use to the user.
  if (!*size) co_return fail(remote_invalid());
  co_return co_await read_archive(std::move(read_for), std::move(archive), true, **size, std::move(sha1));
}

asio::awaitable<utils::Result<Built, OlvexError>> downloaded_archive(ArchiveFor read_for, fs::path archive,
                                                                     UpdateSource::Archive source) {
  auto size = co_await matching_archive(archive, source.sha1);
  if (!size) co_return fail(std::move(size).error());
  const bool cached = size->has_value();
  const auto started = std::chrono::steady_clock::now();
  // An archive left by an earlier run is used without a request when its bytes match; otherwise it
  // is downloaded to the same path.
  if (!cached) {
    auto done =
        co_await sources::download_remote_blob(read_for.app, source.url, archive, source.sha1, read_for.instance_dir);
    if (!done) co_return fail(std::move(done).error());
  }
  // The clock started after the hashing, so the logged time covers the download alone and is close
  // to 0 for a cached archive.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  OLVEX_LOG_INFO(sources::kSourcesLogTarget, "modpack archive ready: cached={} elapsed_ms={}", cached, elapsed);
  std::error_code error;
  std::uintmax_t length = fs::file_size(archive, error);
  // A length that cannot be read does not stop the update. The record then carries 0, which
  // differs from the size of any non-empty archive, so the next lookup refuses it and builds the
  // remote again.
  if (error) length = 0;
  co_return co_await read_archive(std::move(read_for), std::move(archive), false, static_cast<std::uint64_t>(length),
                                  std::move(source.sha1));
}

// Chooses the route by the kind of the target's source. The reference parameters must outlive the
// coroutine; prepare_remote_archive holds them in its own frame while it awaits.
asio::awaitable<utils::Result<Built, OlvexError>> build_remote(shell::AppHandle app, const InstanceOrigin& origin,
                                                               const fs::path& instance_dir,
                                                               const std::string& instance_name,
                                                               const UpdateSource& target) {
  if (const auto* channel = std::get_if<UpdateSource::Channel>(&target.source)) {
    auto locator = packs::make_pack_locator(app, channel->version.id);
    // The channel's version data is already in the target, so no archive is fetched or read on
    // this route.
    auto validated = sources::validate_remote_manifest(channel->version, locator);
    if (!validated) co_return fail(std::move(validated).error());
    co_return Built{std::move(validated).value(), std::nullopt};
  }
  const auto* archive = std::get_if<UpdateSource::Archive>(&target.source);
  // Checked before the SHA-1 becomes part of a file name. A target that is neither a channel nor
  // an archive ends here as well.
  if (archive == nullptr || !utils::is_sha1_hex(archive->sha1, utils::Sha1HexRule::any_case)) co_return fail(remote_invalid());
  const auto path = remote_cache_path(instance_dir, archive->sha1);
  if (!path) co_return fail(remote_invalid());
  // Named, not a temporary of the awaiting expression: g++ 12 ends the life of such a temporary
  // wrongly (the handle inside it was released once too often).
  ArchiveFor read_for{std::move(app), origin, instance_dir, instance_name, target};
  // A local origin means the archive was staged from disk; other platforms supply an address to
  // download from.
  if (origin.platform == OriginPlatform::Local) {
    co_return co_await staged_archive(std::move(read_for), *path, archive->sha1);
  }
  co_return co_await downloaded_archive(std::move(read_for), *path, *archive);
}

void log_unwritten(const std::string& cause) {
  OLVEX_LOG_WARN(sources::kSourcesLogTarget, "cannot write modpack remote cache: {}", cause);
}

void log_unsaved(const utils::Result<void, utils::IoError>& saved) {
  if (!saved) log_unwritten(saved.error().to_string());
}

// The folder and the record are owned by the coroutine, as the preparation that spawned it may
// finish first. ops is only a reference and must stay valid until the write is done.
asio::awaitable<void> write_cache_behind(fs::path instance_dir, std::shared_ptr<const RemoteCache> record,
                                        utils::FileOps& ops) {
  auto job = [instance_dir = std::move(instance_dir), record = std::move(record), &ops] {
    return save_remote_cache(instance_dir, *record, ops);
  };
  auto saved = co_await runtime::spawn_blocking(std::move(job));
  // Two separate failures: here the job was lost, below the job ran but the save failed. Both are
  // only logged.
  if (!saved) {
    log_unwritten(runtime::olvex_message(saved.error()));
    co_return;
  }
  log_unsaved(*saved);
}

}  // namespace

// Closes the object to new writes and waits for the one already started. A second call finds no
// handle and returns at once.
asio::awaitable<void> RemoteCacheWriteBehind::settled() {
  std::optional<runtime::JoinHandle<void>> write;
  {
    // The lock is released before the await below, since a coroutine may resume on another thread
    // and a mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(mutex_);
    closed_ = true;
    write.swap(write_);
  }
  if (!write) co_return;
  // The write logs its own failure; a write that never ran (the runtime stopping) or that
  // threw is logged here.
  auto joined = co_await std::move(*write).join();
  if (!joined) log_unwritten(runtime::olvex_message(joined.error()));
}

// The closed check, the spawn and the storing of the handle happen under one lock. A write is
// therefore either visible to settled or not started at all.
void RemoteCacheWriteBehind::start(const std::function<runtime::JoinHandle<void>()>& spawn) {
  std::lock_guard lock(mutex_);
  if (closed_) {
    OLVEX_LOG_INFO(sources::kSourcesLogTarget, "modpack remote cache not written: its step was cancelled");
    return;
  }
  // A further start replaces the stored handle, so settled waits for the latest write only.
  write_.emplace(spawn());
}

// The parameters are values so that this frame owns what build_remote and the read behind it refer
// to. behind may be null; otherwise it must outlive this coroutine and the write it starts.
asio::awaitable<Prepared> prepare_remote_archive(shell::AppHandle app, InstanceOrigin origin, fs::path instance_dir,
                                                 std::string instance_name, UpdateSource target,
                                                 RemoteCacheWriteBehind* behind) {
  const fs::path folder = remote_dir(instance_dir);
  std::error_code made;
  // An existing folder is no error, so only a real failure to make it ends the preparation.
  fs::create_directories(folder, made);
  if (made) {
    co_return fail(OlvexError(utils::wrap_file_fault(utils::IoError::from_error_code(made), folder, instance_dir).to_string()));
  }

  // The locator maker may capture app by reference because load_remote_cache calls it before
  // returning and does not keep it.
  auto cached = load_remote_cache(origin.platform, instance_dir, cache_key(target),
                                  [&app](std::int64_t version_id) { return packs::make_pack_locator(app, version_id); });
  // The record is tied to a version and a folder, not to the origin's game version or loader, so
  // these are compared again on each use.
  if (cached) co_return checked(std::move(*cached), origin, instance_name);

  auto built = co_await build_remote(app, origin, instance_dir, instance_name, target);
  if (!built) co_return fail(std::move(built).error());
  // Written before the checks: a remote that fails them fails the same way from the cache.
  auto record = std::make_shared<const RemoteCache>(
      sources::remote_cache_record(origin.platform, instance_dir, built->remote.record, built->archive));
  if (behind != nullptr) {
    // The record is moved only if start really calls this function; when it is already closed, no
    // coroutine is created.
    behind->start([&] { return app.runtime().spawn(write_cache_behind(instance_dir, std::move(record), behind->ops())); });
  } else {
    // Without a write-behind the save runs right here and delays the result. Its failure is only
    // logged, so an unwritable cache does not stop the update.
    log_unsaved(save_remote_cache(instance_dir, *record));
  }
  co_return checked(std::move(built->remote), origin, instance_name);
}

}  // namespace olvex::instance::modpack_update::remote
