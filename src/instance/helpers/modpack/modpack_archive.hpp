#pragma once
// Writing an exported modpack archive: generated entries first, then files copied from disk,
// each deflated at level 1 with one modification time. The archive is written as
// "<save path>.part" and renamed over the save path only when complete, so a failed export
// never destroys a file that was there; the partial file is removed. The partial file is
// locked while it is written, so a second export to the same save path at the same time fails
// at once ("Failed to create modpack archive: ...") instead of writing into the first one's.
//
// Copied files are read in pieces of 8 KiB and never held whole. With more than one thread,
// files are deflated ahead of the writer on helper threads, holding at most `ahead_budget`
// bytes of files deflated and not yet written; a larger file is streamed by the writer itself.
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

inline constexpr std::uint64_t kDefaultAheadBudget = std::uint64_t{256} << 20;

// `unix_now` is the time every entry carries (UTC seconds). `threads` of 1 writes everything
// on the calling thread.
utils::Result<void, std::string> write_modpack_archive(const std::filesystem::path& save_path,
                                                       const ModpackArchivePlan& plan, std::int64_t unix_now,
                                                       unsigned threads = 1,
                                                       std::uint64_t ahead_budget = kDefaultAheadBudget);

// "<save path>.part".
std::filesystem::path partial_archive_path(const std::filesystem::path& save_path);

}  // namespace olvex::instance::helpers::modpack
