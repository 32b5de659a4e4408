#pragma once
// Writing an exported modpack archive: generated entries first, then files copied from disk,
// each deflated at level 1 with one modification time. The archive is written as
// "<save path>.part" and renamed over the save path only when complete, so a failed export
// never destroys a file that was there; the partial file is removed.
//
// Copied files are streamed in reads of 8 KiB and never held whole, except that with more than
// one thread, files up to a few MiB are deflated ahead of the writer on the other threads.
// The archive's bytes are the same whatever the number of threads.
//
// Failures, each followed by the underlying text: "Failed to create modpack archive: ",
// "Failed to create archive entry: " (a name already in the archive among others), "Failed to
// write archive entry: ", "Failed to open <source>: " (a folder gives "Is a directory (os
// error 21)"), "Failed to write <source>: " and "Failed to finalize modpack archive: ".
// Blocking: callers run it on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "instance/helpers/modpack/multimc_export_entries.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::modpack {

struct ModpackArchivePlan {
  std::vector<MemoryEntry> memory;
  // Additional files, then the picked files, in the order they are written.
  std::vector<FileEntry> files;
};

// `unix_now` is the time every entry carries (UTC seconds). `threads` of 1 writes everything
// on the calling thread.
utils::Result<void, std::string> write_modpack_archive(const std::filesystem::path& save_path,
                                                       const ModpackArchivePlan& plan, std::int64_t unix_now,
                                                       unsigned threads = 1);

// "<save path>.part".
std::filesystem::path partial_archive_path(const std::filesystem::path& save_path);

}  // namespace olvex::instance::helpers::modpack
