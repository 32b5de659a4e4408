#pragma once
// Durability per group instead of per file. A finished download takes its final name by a
// rename right after its length and SHA-1 check, without waiting for its bytes to reach the
// disk: a crash of the process cannot leave a short file under the final name (the kernel holds
// what was written), and flushing every file on its own cost most of the time of a group of
// small files. What a power cut could still take is made durable once per group: the transfer
// notes the folder of every file it renamed, and before a group is announced Completed the
// file systems of those folders are synced, one syncfs each.

#include <filesystem>
#include <string_view>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks::download {

// Notes the folder of a file that was just renamed into place. Cheap: a brief lock and, for a
// folder not noted since the last sync, one copy of its name; which file system it lies on is
// looked up at the sync, once per folder.
void note_unsynced_folder(std::string_view folder);

// Takes an open file that nothing writes any more (a download that has just taken its final
// name, the descriptor of a task that ended), and sends its bytes on to the disk soon, without
// waiting for them: a thread of its own does that for a few files at a time, and closes them.
// The sync at the end of a group then finds most of its files written or on their way, instead
// of sending every one of them to the disk at once (a tenth of the time of a group of small
// files went to that last sync); every few hundred files the thread also flushes the last of
// them, so the journal of their creations is not all left to that sync. It only does early
// what the sync does anyway: a file whose early write fails, or that finds too many waiting
// before it, is just closed, and a failed flush ahead is answered by the next sync.
void write_back_soon(int fd) noexcept;

// Syncs every file system noted so far, once each, and forgets them. Concurrent callers wait
// for a sync already under way, so that a return means every file noted before the call is
// on disk. Blocking. A failure that the early writes' own flushes ahead handed over before the
// call met, and no sync answered yet, is answered first (the sync waits at its end for such a
// flush still under way), then the first sync's; the other file systems are synced anyway.
utils::Result<void, utils::IoError> sync_unsynced_files();

// The call the early writes flush a file ahead with, in fsync's form (every few hundred files
// handed over). Replacing it answers the one in place before; tests put one in that fails.
using SyncAheadCall = int (*)(int fd);
SyncAheadCall replace_sync_ahead_call(SyncAheadCall call) noexcept;

}  // namespace olvex::tasks::download
