#pragma once
// Copying a file and removing a tree through FileOps, so that the steps of both count as
// mutations a test can fail or stop. Paths are plain; links are never followed into.

#include <filesystem>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::utils {

// Copies the bytes of `from` (links followed) over `to`: written to "<to>.copy.tmp"
// (replacing a leftover of an interrupted copy), flushed, renamed over `to`, the folder
// flushed. `to` is the old file or the whole copy at every moment. The parent of `to` must
// exist. The copy keeps the permission bits of `from`. A failure removes the temporary file;
// errors are plain I/O errors (the caller names the file). With `sync_folder` false the folder
// is left for the caller to flush, once after several copies into it.
Result<void, IoError> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                          FileOps& ops = system_file_ops(), bool sync_folder = true);

// Removes `root` and everything below it; a link is removed, not followed. A missing `root` is
// fine. The first failing step ends the walk with its error.
Result<void, IoError> remove_tree(const std::filesystem::path& root, FileOps& ops = system_file_ops());

// Flushes the entries of `folder` to disk. A file system that cannot flush folders at all
// (EINVAL, ENOTSUP) counts as flushed: nothing more durable can be had there.
Result<void, IoError> sync_folder(const std::filesystem::path& folder, FileOps& ops = system_file_ops());

}  // namespace olvex::utils
