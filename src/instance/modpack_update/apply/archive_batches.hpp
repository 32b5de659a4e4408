#pragma once
// The blocking side of fetching entries of a local ZIP archive: one entry streamed to its
// destination with its SHA-1 computed on the way, and the jobs of an archive batch (to disk
// for the commit, into memory for the staging prefetch), which look at the stop flag before
// every item. Archives come from outside: an entry is never read past the size its record
// expects, whatever the archive says.

#include <zip.h>

#include <atomic>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/apply/archive_items.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

inline constexpr std::size_t kZipEntryChunk = 8192;

// Copies `entry` to `dest` (parents made, created or truncated) in chunks of 8 KiB. Errors:
// the ZIP reader's text (no such entry), a file fault text for the parent, `dest` or a read,
// "MODPACK_UPDATE_VERIFY_FAILED" when the SHA-1 text (compared exactly, so lower case) or the
// length differs, reading stopping one byte past `size`. A failure after `dest` was opened
// removes it.
utils::Result<void, utils::OlvexError> extract_zip_entry(zip_t* archive, std::string_view entry,
                                                         const std::filesystem::path& dest, std::string_view sha1,
                                                         std::uint64_t size, utils::FileOps& ops = utils::system_file_ops());

// The archive opened and its central directory read: a file fault text for a file that cannot
// be opened, the ZIP reader's text for one that is not an archive.
struct ZipDiscard {
  void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
using OpenArchive = std::unique_ptr<zip_t, ZipDiscard>;
utils::Result<OpenArchive, utils::OlvexError> open_local_archive(const std::filesystem::path& path);

// Every item to its destination, in order; "MODPACK_INSTALL_INTERRUPTED" when `stop` is set
// before an item. Items extracted before a failure stay.
utils::Result<void, utils::OlvexError> extract_archive_items(const ArchiveBatch& batch, const std::atomic<bool>& stop,
                                                             utils::FileOps& ops = utils::system_file_ops());

// Every item's bytes, in order, each read at most one byte past its size; a length or SHA-1
// that differs is "MODPACK_UPDATE_VERIFY_FAILED"; nothing is written.
utils::Result<std::vector<std::string>, utils::OlvexError> read_archive_items(const ArchiveBatch& batch,
                                                                              const std::atomic<bool>& stop);

}  // namespace olvex::instance::modpack_update::apply
