/*
 * Entries of a ZIP archive are found by name, read in chunks and accepted only when both length
 * and SHA-1 match the record. The two batch jobs open the archive once through open_local_archive
 * and look at the stop flag before each item. extract_archive_items hands the item to
 * extract_zip_entry, which writes a file, while read_archive_items collects the bytes in memory.
 * Each path has its own loop for the size and hash check, so a change to that rule belongs in
 * both.
 */
#include "instance/modpack_update/apply/archive_batches.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

#include "instance/modpack_update/apply/fetch_failures.hpp"
#include "utils/atomic_file.hpp"
#include "utils/regular_file.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/zip/zip_reader.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::instance::modpack_update::apply {

namespace fs = std::filesystem;
using utils::IoError;
using utils::OlvexError;

namespace {

struct EntryCloser {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using OpenEntry = std::unique_ptr<zip_file_t, EntryCloser>;

OlvexError not_in_archive() { return OlvexError(utils::ZipError::file_not_found().to_string()); }

IoError entry_read_error(zip_file_t* file) {
  return IoError::custom(utils::IoErrorKind::Other, zip_error_strerror(zip_file_get_error(file)));
}

// The entry opened for reading, or the ZIP reader's text.
utils::Result<OpenEntry, OlvexError> open_entry(zip_t* archive, std::string_view name) {
  const std::optional<zip_uint64_t> index = utils::zip::find_entry(archive, name);
  if (!index) return utils::fail(not_in_archive());
  OpenEntry file(zip_fopen_index(archive, *index, 0));
  // When the open fails there is no entry to ask, so the reason is read from the archive.
  if (!file) return utils::fail(OlvexError(std::string(zip_strerror(archive))));
  return file;
}

// Up to `capacity` bytes; 0 only at the end of the entry.
utils::Result<std::size_t, IoError> read_chunk(zip_file_t* file, char* out, std::size_t capacity) {
  const zip_int64_t got = zip_fread(file, out, capacity);
  if (got < 0) return utils::fail(entry_read_error(file));
  return static_cast<std::size_t>(got);
}

utils::Result<int, IoError> open_truncated(const fs::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // A signal can interrupt the open; only that error is tried again.
    if (errno != EINTR) return utils::fail(IoError::last_os_error());
  }
}

// The result is dropped because the caller already has a failure to report, which a failed removal
// must not replace.
void remove_quietly(const fs::path& path, utils::FileOps& ops) { (void)ops.remove(path); }

// Streams the open entry into `fd`, refusing it as soon as it runs past `size`.
utils::Result<void, OlvexError> copy_checked(zip_file_t* file, int fd, const fs::path& dest, std::string_view sha1,
                                             std::uint64_t size, utils::FileOps& ops) {
  utils::Sha1Stream digest;
  // Never exceeds `size`, so `size - count` below cannot wrap. With size 10000 and a first piece
  // of 8192, 1808 remain: a second piece of 1809 bytes is refused before it is written.
  std::uint64_t count = 0;
  std::array<char, kZipEntryChunk> chunk{};
  for (;;) {
    auto got = read_chunk(file, chunk.data(), chunk.size());
    if (!got) return utils::fail(file_failure(got.error(), dest));
    if (*got == 0) break;
    const std::string_view piece(chunk.data(), *got);
    // An entry that says more than its record expects is refused as soon as it passes it,
    // so a hostile archive cannot fill the disk.
    if (piece.size() > size - count) return utils::fail(verify_failed());
    if (auto written = write_all(ops, fd, piece); !written) return utils::fail(file_failure(written.error(), dest));
    digest.update(piece);
    count += piece.size();
  }
  // The check in the loop catches only entries that are too long; one that ends early shows here.
  if (count != size || digest.finish_hex() != sha1) return utils::fail(verify_failed());
  return utils::ok;
}

}  // namespace

utils::Result<void, OlvexError> extract_zip_entry(zip_t* archive, std::string_view entry, const fs::path& dest,
                                                  std::string_view sha1, std::uint64_t size, utils::FileOps& ops) {
  auto opened = open_entry(archive, entry);
  if (!opened) return utils::fail(std::move(opened).error());
  // Reached only once the entry has been opened, so a missing entry neither makes folders nor
  // truncates an existing `dest`.
  if (auto made = utils::create_dir_all(dest.parent_path(), ops); !made) {
    return utils::fail(file_failure(made.error(), dest.parent_path()));
  }
  auto fd = open_truncated(dest);
  if (!fd) return utils::fail(file_failure(fd.error(), dest));
  auto copied = copy_checked(opened->get(), *fd, dest, sha1, size, ops);
  // Closed whatever the copy gave, so the descriptor is not leaked. A write error may show only at
  // close, so it turns a good copy into a failure, but it never replaces an earlier error.
  auto closed = ops.close(*fd);
  if (copied && !closed) copied = utils::fail(file_failure(closed.error(), dest));
  if (!copied) remove_quietly(dest, ops);
  return copied;
}

utils::Result<OpenArchive, OlvexError> open_local_archive(const fs::path& path) {
  // The archive a page named: a FIFO or a device in its place is refused without a read.
  auto opened = utils::open_regular_file(path);
  if (!opened) return utils::fail(file_failure(opened.error(), path));
  const int fd = *opened;
  int code = 0;
  // On success libzip owns the descriptor and closes it with the archive; on failure it stays
  // ours, hence the close below.
  OpenArchive archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);
    return utils::fail(OlvexError(utils::zip_open_error_text(code)));
  }
  return archive;
}

utils::Result<void, OlvexError> extract_archive_items(const ArchiveBatch& batch, const std::atomic<bool>& stop,
                                                      utils::FileOps& ops) {
  auto archive = open_local_archive(batch.archive);
  if (!archive) return utils::fail(std::move(archive).error());
  for (const ArchiveItem& item : batch.items) {
    // A stop raised while an entry is being extracted waits for that entry to end; raised during
    // the last one, it goes unnoticed and the batch succeeds.
    if (stop.load()) return utils::fail(interrupted());
    auto extracted = extract_zip_entry(archive->get(), item.entry, item.dest, item.sha1, item.size, ops);
    if (!extracted) return extracted;
  }
  return utils::ok;
}

// All or nothing: element i holds the bytes of batch.items[i], and a failure drops everything read
// before it.
utils::Result<std::vector<std::string>, OlvexError> read_archive_items(const ArchiveBatch& batch,
                                                                       const std::atomic<bool>& stop) {
  auto archive = open_local_archive(batch.archive);
  if (!archive) return utils::fail(std::move(archive).error());
  std::vector<std::string> contents;
  contents.reserve(batch.items.size());
  for (const ArchiveItem& item : batch.items) {
    if (stop.load()) return utils::fail(interrupted());
    auto opened = open_entry(archive->get(), item.entry);
    if (!opened) return utils::fail(std::move(opened).error());
    std::string bytes;
    std::array<char, kZipEntryChunk> chunk{};
    bool past_size = false;
    for (;;) {
      auto got = read_chunk(opened->get(), chunk.data(), chunk.size());
      if (!got) return utils::fail(file_failure(got.error(), batch.archive));
      if (*got == 0) break;
      // `bytes` never grows past item.size, so the subtraction cannot wrap; the piece that would
      // pass it is not appended.
      if (*got > item.size - bytes.size()) {
        past_size = true;
        break;
      }
      bytes.append(chunk.data(), *got);
    }
    // The length alone would not show an overrun. With size 8192 and an entry of 8200 bytes, a
    // full first chunk fills `bytes` to 8192 and the next 8 are left out, so the sizes agree and
    // only past_size tells.
    if (past_size || bytes.size() != item.size) return utils::fail(verify_failed());
    utils::Sha1Stream digest;
    digest.update(bytes);
    if (digest.finish_hex() != item.sha1) return utils::fail(verify_failed());
    contents.push_back(std::move(bytes));
  }
  return contents;
}

}  // namespace olvex::instance::modpack_update::apply
