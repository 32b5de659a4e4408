/*
 * Turns an archive's download items into file records keyed by SHA-1 and size.
 * build_archive_listing takes what it needs from the manifest and hands the items to
 * resolve_archive_downloads, which records complete ones directly and queues the rest in a shared
 * FetchRun. A few fetch_worker coroutines drain that queue through fetch_archive_file, which
 * reuses a cached file or downloads, hashes and renames a new one. The downloader is passed in as
 * a function, so this code does not depend on how bytes arrive.
 */
#include "instance/modpack_update/remote/archive_listing.hpp"

#include <memory>
#include <optional>
#include <cctype>
#include <system_error>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/sources/blob_download.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/file_fault.hpp"
#include "utils/full_lowercase.hpp"
#include "utils/logging/logger.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_update::sources {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using helpers::modpack::ModpackDownloadItem;
using utils::fail;
using utils::OlvexError;

struct FetchItem {
  std::string relative;
  tasks::net::DownloadParam param;
};

// Strips root from dest one path component at a time, so "/i/mods/a.jar" under "/i" gives
// "mods/a.jar", while "/i2/a.jar" gives nothing because "i2" is not "i". A dest equal to root
// gives an empty string, which is different from no value.
std::optional<std::string> relative_in(const fs::path& dest, const fs::path& root) {
  auto p = dest.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == dest.end() || *p != *r) return std::nullopt;
  }
  fs::path rest;
  for (; p != dest.end(); ++p) rest /= *p;
  std::string text = utils::utf8_lossy(rest.generic_string());
  // On platforms where a backslash is an ordinary name character, generic_string leaves it alone,
  // so it is turned into a slash here.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  const std::size_t first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Tries the cache file first and downloads only when that cannot be hashed or has the wrong SHA-1.
// The parameters are taken by value because the coroutine uses them after it has been suspended.
asio::awaitable<utils::Result<StoredRemoteFile, OlvexError>> fetch_archive_file(FetchItem item, fs::path instance_dir,
                                                                              ArchiveFileDownloader download) {
  const fs::path cache = archive_file_cache_path(instance_dir, item.param.src.text(), item.relative);
  std::optional<std::string> expected;
  // Lowercased because the check against the digest below is a plain string comparison.
  if (item.param.sha1) expected = utils::full_lowercase(*item.param.sha1);

  auto made = [&](utils::Sha1Digest digest) {
    StoredRemoteFile file;
    file.path = item.relative;
    // The key comes from the bytes on disk, not from what the manifest claimed.
    file.key = {std::move(digest.hex), digest.size};
    file.source.value = StoredFileSource::Cached{cache};
    return file;
  };

  auto hashing = hash_cached_file(cache);
  auto cached = co_await std::move(hashing);
  // Without an expected SHA-1 any readable file under this name is accepted: the name depends on
  // the url and path, and this function puts a file there only by the rename at its end. A failed
  // hash, such as for a missing file, just leads on to the download.
  if (cached && (!expected || *expected == cached->hex)) co_return made(std::move(cached).value());

  std::error_code ignored;
  fs::create_directories(cache.parent_path(), ignored);
  remove_stale_part_files(cache);
  const fs::path partial = blob_part_path(cache);
  // A copy with its destination redirected to the partial file, so an interrupted download never
  // sits under the cache name.
  tasks::net::DownloadParam param = item.param;
  param.dest = partial;
  auto downloading = download(std::move(param));
  auto done = co_await std::move(downloading);
  if (!done) {
    fs::remove(partial, ignored);
    co_return fail(OlvexError(std::move(done).error()));
  }
  // The downloader reports only success or failure, so the file is read again to learn the SHA-1
  // and size the record needs.
  auto rehashing = hash_cached_file(partial);
  auto digest = co_await std::move(rehashing);
  if (!digest) {
    fs::remove(partial, ignored);
    co_return fail(OlvexError(std::move(digest).error()));
  }
  std::error_code renamed;
  // The rename comes last: the cache name appears only once the file is complete and hashed.
  fs::rename(partial, cache, renamed);
  if (renamed) {
    const utils::IoError error = utils::wrap_file_fault(utils::IoError::from_error_code(renamed), partial, instance_dir);
    co_return fail(OlvexError(error.to_string()));
  }
  co_return made(std::move(digest).value());
}

// State shared by the workers of one resolve call. It has no lock, so the workers must not run on
// it in parallel. next is the index of the first item not yet taken, and error holds the first
// failure.
struct FetchRun {
  std::vector<FetchItem> items;
  std::size_t next = 0;
  std::vector<StoredRemoteFile> fetched;
  std::optional<OlvexError> error;
};

asio::awaitable<void> fetch_worker(std::shared_ptr<FetchRun> run, fs::path instance_dir, ArchiveFileDownloader download) {
  while (!run->error && run->next < run->items.size()) {
    // The item is claimed and next advanced with no suspension after the loop's check, so workers
    // taking turns never get the same item. Once an error is set, no worker starts another one.
    FetchItem item = std::move(run->items[run->next++]);
    auto fetching = fetch_archive_file(std::move(item), instance_dir, download);
    auto file = co_await std::move(fetching);
    if (run->error) co_return;  // abandoned: a fetch that finished later failed first
    if (!file) {
      run->error = std::move(file).error();
      co_return;
    }
    run->fetched.push_back(std::move(file).value());
  }
}

}  // namespace

namespace {

// A coroutine of its own, so that the frame owns its values whatever becomes of the function
// object that started it.
asio::awaitable<utils::Result<void, std::string>> download_blob_file(shell::AppHandle app, fs::path root,
                                                                     tasks::net::DownloadParam param) {
  auto done = co_await download_remote_blob(std::move(app), param.src.text(), param.dest, param.sha1, std::move(root));
  if (!done) co_return fail(std::move(done).error().message);
  co_return utils::Result<void, std::string>{};
}

}  // namespace

ArchiveFileDownloader blob_file_downloader(shell::AppHandle app, fs::path root) {
  return [app = std::move(app), root = std::move(root)](tasks::net::DownloadParam param) {
    // The captured app and root are copied for each call, since the same downloader is called once
    // per fetched file.
    return download_blob_file(app, root, std::move(param));
  };
}

fs::path archive_file_cache_path(const fs::path& instance_dir, std::string_view url, std::string_view relative_path) {
  utils::Sha1Stream sha1;
  sha1.update(url);
  // The line feed marks where the url ends: without it, "ab" with "c" and "a" with "bc" would
  // share one cache name.
  sha1.update("\n");
  sha1.update(relative_path);
  return instance_dir / ".olvex-update" / "remote" / "files" / sha1.finish_hex();
}

asio::awaitable<utils::Result<utils::Sha1Digest, std::string>> hash_cached_file(fs::path path) {
  auto job = [path = std::move(path)] { return helpers::modpack::sha1_file_hex(path); };
  auto done = co_await runtime::run_blocking(std::move(job));
  if (!done) co_return fail(done.error().to_string());
  co_return std::move(*done);
}

asio::awaitable<utils::Result<std::vector<StoredRemoteFile>, OlvexError>> resolve_archive_downloads(
    std::vector<ModpackDownloadItem> downloads, fs::path instance_dir, ArchiveFileDownloader download) {
  std::vector<StoredRemoteFile> recorded;
  auto run = std::make_shared<FetchRun>();
  for (ModpackDownloadItem& item : downloads) {
    auto relative = relative_in(item.download.dest, instance_dir);
    // An item whose destination lies outside the instance is dropped from the result without an
    // error.
    if (!relative) continue;
    // A key needs both values, so an item with a SHA-1 but no size is still fetched, and its SHA-1
    // is then checked against the file.
    if (item.download.sha1 && item.size) {
      StoredRemoteFile file;
      file.path = *relative;
      file.key = {utils::full_lowercase(*item.download.sha1), *item.size};
      file.source.value = StoredFileSource::Download{std::move(item.download)};
      recorded.push_back(std::move(file));
    } else {
      run->items.push_back({std::move(*relative), std::move(item.download)});
    }
  }
  if (run->items.empty()) co_return recorded;

  OLVEX_LOG_INFO(kSourcesLogTarget, "modpack archive: fetching {} files that carry no hash or size", run->items.size());
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<void>>(), asio::deferred));
  std::vector<Operation> workers;
  // 3 items start 3 workers; 20 items start 8, which share the remaining 12 as they become free.
  const std::size_t count = std::min(kMaxArchiveFetches, run->items.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Deferred operations do not run yet; they start when the group is awaited.
    workers.push_back(asio::co_spawn(executor, fetch_worker(run, instance_dir, download), asio::deferred));
  }
  auto group = asio::experimental::make_parallel_group(std::move(workers));
  // Waits for all workers even after one has failed, so no fetch of this call is still running
  // when the error is returned.
  co_await group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  if (run->error) co_return fail(std::move(*run->error));
  for (StoredRemoteFile& file : run->fetched) recorded.push_back(std::move(file));
  co_return recorded;
}

asio::awaitable<utils::Result<ArchiveListing, OlvexError>> build_archive_listing(
    const helpers::modpack::ModpackManifest& manifest, std::string game_version, BaselineLoader loader,
    std::vector<ModpackDownloadItem> downloads, fs::path instance_dir, ArchiveFileDownloader download) {
  ArchiveListing listing;
  // Must come before the downloads are moved into resolve_archive_downloads below.
  listing.optional = optional_file_paths(downloads, instance_dir);
  listing.override_folders = manifest.override_dirs();
  listing.pack_format = manifest.format_name();
  auto resolving = resolve_archive_downloads(std::move(downloads), instance_dir, std::move(download));
  auto files = co_await std::move(resolving);
  if (!files) co_return fail(std::move(files).error());
  listing.files = std::move(files).value();
  listing.recommended_memory_mb = manifest.recommended_ram();
  listing.game_version = std::move(game_version);
  listing.loader = std::move(loader);
  co_return listing;
}

}  // namespace olvex::instance::modpack_update::sources
