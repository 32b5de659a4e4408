#pragma once
// Durability per group instead of per file. A finished download takes its final name by a
// rename right after its length and SHA-1 check, without waiting for its bytes to reach the
// disk: a crash of the process cannot leave a short file under the final name (the kernel holds
// what was written), and flushing every file on its own cost most of the time of a group of
// small files. What a power cut could still take is made durable once per group: the transfer
// notes the file system of every file it renamed, and before a group is announced Completed
// those file systems are synced, one syncfs each.

#include <sys/types.h>

#include <filesystem>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::download {

// Notes the file system of an open file that was just renamed into place (`fd` still open,
// `folder` the folder it lies in). Cheap: one fstat and a brief lock.
void note_unsynced_file(int fd, const std::filesystem::path& folder);
// The same with the file's device already known (from an fstat the caller made anyway).
void note_unsynced_device(dev_t device, const std::filesystem::path& folder);
// The same for a file that is not open.
void note_unsynced_path(const std::filesystem::path& file);

// Syncs every file system noted so far, once each, and forgets them. Concurrent callers wait
// for a sync already under way, so that a return means every file noted before the call is
// on disk. Blocking. The first failure is answered; the other file systems are synced anyway.
utils::Result<void, utils::IoError> sync_unsynced_files();

}  // namespace olvex::tasks::download
