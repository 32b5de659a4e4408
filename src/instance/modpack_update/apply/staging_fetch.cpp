// One remote file by the road its source names, and the archive and pack batches of the commit.

#include "instance/modpack_update/apply/staging_fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "instance/helpers/modpack/file_digest.hpp"
#include "instance/modpack_update/apply/archive_batches.hpp"
#include "instance/modpack_update/apply/cancellable_wait.hpp"
#include "instance/modpack_update/apply/fetch_failures.hpp"
#include "instance/modpack_update/packs/pack_reads.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply {

namespace fs = std::filesystem;
using utils::IoError;
using utils::OlvexError;

namespace {

// The removal's result is dropped because the callers already have a verification failure to
// report.
void remove_quietly(const fs::path& path, utils::FileOps& ops) { (void)ops.remove(path); }

// An archive path compared component by component, "\" read as "/".
fs::path archive_key(const fs::path& archive) {
  // Here a backslash is an ordinary name character, so without the swap "mods\a.zip" and
  // "mods/a.zip" would count as two archives. The key serves only for comparing.
  std::string text = archive.string();
  std::replace(text.begin(), text.end(), '\\', '/');
  return fs::path(text);
}

// An open interrupted by a signal is tried again. The mode matters only when O_CREAT makes the
// file, and the umask still narrows it.
utils::Result<int, IoError> open_flags(const fs::path& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return utils::fail(IoError::last_os_error());
  }
}

// The bytes of `from` over `to`, without a flush: a staged file is checked again before it
// is used, so one that a crash cut short is only fetched again.
utils::Result<void, OlvexError> copy_plain(const fs::path& from, const fs::path& to, utils::FileOps& ops) {
  auto in = open_flags(from, O_RDONLY);
  if (!in) return utils::fail(file_failure(in.error(), from));
  // Closes the source on every return. The destination is closed through `ops` instead, since its
  // close can report an error that must count.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } in_closer{*in};
  auto out = open_flags(to, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out) return utils::fail(file_failure(out.error(), from));
  std::array<char, 65536> buffer{};
  utils::Result<void, OlvexError> copied = utils::ok;
  for (;;) {
    const ssize_t got = ::read(*in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      copied = utils::fail(file_failure(IoError::last_os_error(), from));
      break;
    }
    if (got == 0) break;
    std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    // A write may take only part of the piece: of 65536 bytes read, 40000 written leaves 25536 for
    // the next round. An interrupted write leaves the piece as it was and is repeated.
    while (!piece.empty() && copied) {
      auto written = ops.write(*out, piece);
      if (!written) {
        if (written.error().raw_os_error() == EINTR) continue;
        copied = utils::fail(file_failure(written.error(), from));
      } else if (*written == 0) {
        copied = utils::fail(file_failure(IoError::from_kind(utils::IoErrorKind::WriteZero), from));
      } else {
        piece.remove_prefix(*written);
      }
    }
    if (!copied) break;
  }
  auto closed = ops.close(*out);
  // The destination is closed on every path from here, but a close error counts only when the copy
  // had succeeded, so the first failure is the one reported.
  if (copied && !closed) copied = utils::fail(file_failure(closed.error(), from));
  return copied;
}

// SHA-1 (exactly) and length of a fetched file; one that differs is removed.
utils::Result<void, OlvexError> check_fetched(const fs::path& dest, const std::string& sha1, std::uint64_t size,
                                              utils::FileOps& ops) {
  // A file that cannot be read is reported and left in place; only one that was read and found
  // different is removed.
  auto digest = helpers::modpack::sha1_file_hex(dest);
  if (!digest) return utils::fail(file_failure(digest.error(), dest));
  if (digest->hex != sha1 || digest->size != size) {
    remove_quietly(dest, ops);
    return utils::fail(verify_failed());
  }
  return utils::ok;
}

boost::asio::awaitable<Done> fetch_download(ApplyHost& host, const StoredRemoteFile& file,
                                            const StoredFileSource::Download& download, fs::path dest,
                                            utils::FileOps& ops) {
  tasks::net::DownloadParam param = download.param;
  // The destination and hash in the stored parameters are replaced by this call's own, so the
  // request is tied to this file's key whatever the record held.
  param.dest = dest;
  param.sha1 = file.key.sha1;
  auto downloaded = co_await host.download_blob(std::move(param));
  if (!downloaded) co_return downloaded;
  std::error_code error;
  // The hash went along with the request; the length is compared here, and a file of the wrong
  // length is removed so it cannot be taken for a staged one.
  const std::uintmax_t length = fs::file_size(dest, error);
  if (error) co_return utils::fail(file_failure(IoError::from_error_code(error), dest));
  if (length != file.key.size) {
    remove_quietly(dest, ops);
    co_return utils::fail(verify_failed());
  }
  co_return utils::ok;
}

boost::asio::awaitable<Done> fetch_archive_entry(const StoredRemoteFile& file,
                                                 const StoredFileSource::ArchiveEntry& source, fs::path dest,
                                                 utils::FileOps& ops) {
  // The job owns copies of everything it needs except `ops`, which is held by reference and must
  // outlive the blocking run.
  auto job = [archive = source.archive, entry = source.entry, dest = std::move(dest), sha1 = file.key.sha1,
              size = file.key.size, &ops]() -> Done {
    auto opened = open_local_archive(archive);
    if (!opened) return utils::fail(std::move(opened).error());
    return extract_zip_entry(opened->get(), entry, dest, sha1, size, ops);
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

boost::asio::awaitable<Done> fetch_cached(const StoredRemoteFile& file, const StoredFileSource::Cached& source,
                                          fs::path dest, utils::FileOps& ops) {
  // `dest` is copied into this job and moved only into the second, which still needs it to check
  // what the first wrote.
  auto copy = [from = source.path, dest, &ops]() -> Done {
    if (auto made = utils::create_dir_all(dest.parent_path(), ops); !made) {
      return utils::fail(file_failure(made.error(), dest.parent_path()));
    }
    return copy_plain(from, dest, ops);
  };
  if (auto copied = co_await runtime::run_blocking(std::move(copy)); !copied) co_return copied;
  auto check = [dest = std::move(dest), sha1 = file.key.sha1, size = file.key.size, &ops]() -> Done {
    return check_fetched(dest, sha1, size, ops);
  };
  co_return co_await runtime::run_blocking(std::move(check));
}

}  // namespace

// Returns positions in `items`, not the items. Archives come in order of first appearance and
// positions keep list order: entries of archives A, B, A give {0, 2} and {1} when the bounds are
// not reached.
std::vector<std::vector<std::size_t>> archive_batch_positions(const std::vector<std::pair<fs::path, ArchiveItem>>& items) {
  std::vector<std::pair<fs::path, std::vector<std::size_t>>> groups;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const fs::path key = archive_key(items[i].first);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (group == groups.end()) {
      groups.emplace_back(key, std::vector<std::size_t>{});
      group = std::prev(groups.end());
    }
    group->second.push_back(i);
  }
  std::vector<std::vector<std::size_t>> batches;
  for (const auto& [key, positions] : groups) {
    std::uint64_t bytes = 0;
    // Reset for each archive, so a batch never mixes entries of two archives.
    bool open = false;
    for (std::size_t i : positions) {
      const std::uint64_t size = items[i].second.size;
      // A batch always takes its first item, so a file larger than the bound is a batch alone.
      const bool over = size > kArchiveBatchBytes || bytes > kArchiveBatchBytes - size;
      const bool full = open && (batches.back().size() >= kArchiveBatchFiles || over);
      if (!open || full) {
        batches.emplace_back();
        bytes = 0;
        open = true;
      }
      batches.back().push_back(i);
      bytes = size > UINT64_MAX - bytes ? UINT64_MAX : bytes + size;
    }
  }
  return batches;
}

boost::asio::awaitable<Done> fetch_remote_file(ApplyHost& host, const StoredRemoteFile& file,
                                               const LocatorMap& locators, fs::path dest, utils::FileOps& ops) {
  if (const auto* download = std::get_if<StoredFileSource::Download>(&file.source.value)) {
    co_return co_await fetch_download(host, file, *download, std::move(dest), ops);
  }
  if (const auto* entry = std::get_if<StoredFileSource::ArchiveEntry>(&file.source.value)) {
    co_return co_await fetch_archive_entry(file, *entry, std::move(dest), ops);
  }
  if (const auto* cached = std::get_if<StoredFileSource::Cached>(&file.source.value)) {
    co_return co_await fetch_cached(file, *cached, std::move(dest), ops);
  }
  if (const auto* pack = std::get_if<StoredFileSource::Pack>(&file.source.value)) {
    auto locator = locators.find(pack->version_id);
    // A version missing from the map and an empty handle are both refused, since the handle is
    // dereferenced next.
    if (locator == locators.end() || !locator->second) co_return utils::fail(remote_invalid());
    co_return co_await packs::fetch_pack_entry(*locator->second, file.key.sha1, std::move(dest));
  }
  // A listed file is known only by its entry in a remote listing: nothing here can fetch it.
  co_return utils::fail(remote_invalid());
}

std::vector<ArchiveBatch> cut_archive_batches(const std::vector<std::pair<fs::path, ArchiveItem>>& items) {
  std::vector<ArchiveBatch> batches;
  for (const std::vector<std::size_t>& positions : archive_batch_positions(items)) {
    // The archive path is taken as the first item spelled it, not in the form used for comparing.
    // Every batch holds at least one position, so front() is valid.
    ArchiveBatch batch{items[positions.front()].first, {}};
    for (std::size_t i : positions) batch.items.push_back(items[i].second);
    batches.push_back(std::move(batch));
  }
  return batches;
}

boost::asio::awaitable<Done> extract_archive_batch(ApplyHost& host, ArchiveBatch batch, utils::FileOps& ops) {
  // The batch moves into the job, which therefore does not depend on this coroutine's copy; the
  // stop flag is handed on to the extraction so it can end early.
  auto job = [batch = std::move(batch), &ops](const std::atomic<bool>& stop) -> Done {
    return extract_archive_items(batch, stop, ops);
  };
  co_return co_await run_blocking_cancellable<void>(host, std::move(job));
}

boost::asio::awaitable<Done> fetch_staged_pack_batch(ApplyHost& host, std::shared_ptr<packs::PackLocator> locator,
                                                     packs::PackReadGroup group) {
  (void)host;
  // The shared pointer is this coroutine's own parameter, so the locator stays alive across the
  // read that uses it by reference.
  if (!locator) co_return utils::fail(remote_invalid());
  // `group` is lent to the read and gives up its entries only afterwards, for the check.
  auto read = co_await packs::fetch_pack_batch(*locator, group);
  if (!read) co_return read;
  // Decoding checks lengths and CRC-32; the SHA-1 the record names is checked here.
  auto job = [entries = std::move(group.entries)]() -> Done {
    for (const packs::PlannedEntry& entry : entries) {
      // The first entry that fails ends the check: entries after it stay unchecked on disk, and
      // the whole batch is reported as failed.
      auto checked = check_fetched(entry.target.target, entry.target.sha1, entry.location.size, utils::system_file_ops());
      if (!checked) return checked;
    }
    return utils::ok;
  };
  co_return co_await runtime::run_blocking(std::move(job));
}

}  // namespace olvex::instance::modpack_update::apply
