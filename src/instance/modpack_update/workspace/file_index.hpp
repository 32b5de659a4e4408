#pragma once
// The process-wide memory of local file states (under the path, its ".disabled" twin, or
// both, with SHA-1 and size), by instance directory and relative path. An entry is trusted
// only while its file reports the same size and last-write time, so an unchanged file is not
// read again. A holder that fails under the lock leaves the index bypassed for the rest of the
// run: scans then hash every file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "instance/helpers/misc/walked_files.hpp"
#include "instance/modpack_update/decide.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

struct FileIndexEntry {
  LocalFileState state;
  std::uint64_t file_size = 0;
  // Nanoseconds since the epoch, as the file system reported them.
  std::optional<std::int64_t> modified;
};

// Directories compare component by component; paths byte for byte.
using FileIndexMap = std::map<std::filesystem::path, std::map<std::string, FileIndexEntry>>;
using FileIndex = runtime::PoisonMutex<FileIndexMap>;

FileIndex& file_index();

// Records one state with the lock held. Both states and digest-less ones are not recorded, nor
// is a state whose file the system cannot describe.
void put_file_index_entry(FileIndexMap& index, const std::filesystem::path& instance_dir, const std::string& relative,
                          const LocalFileState& state);

// Records every state, under the lock once.
void store_file_index(FileIndex& index, const std::filesystem::path& instance_dir,
                      const std::map<std::string, LocalFileState>& states);

// The state of every expected path, in byte order: from the index while its file is unchanged,
// hashed (and recorded) otherwise. A plain file whose size differs from the expected one is not
// read: its state has an empty SHA-1. A path that is not a regular file fails the scan with
// "<path> is not a regular file"; a hashing failure carries a file fault with the instance
// directory as root. A path that is absolute or holds "..", a NUL or a "\" is absent, and
// nothing is read for it.
// With `walked`, what a walk just read of the files it lists stands for a look at them: a path
// it holds is a regular file of that size and time, and only the paths it lacks are looked at.
utils::Result<std::map<std::string, LocalFileState>, utils::IoError> scan_local_file_states(
    FileIndex& index, const std::filesystem::path& instance_dir, const std::map<std::string, FileKey>& expected,
    const helpers::misc::WalkedFiles* walked = nullptr);

// scan_local_file_states in three steps, for a scan that hashes on several jobs: the states the
// index still vouches for (unsafe paths absent), under its lock once; the state of one path it
// does not, without the lock; and those states recorded, under the lock once.
std::map<std::string, LocalFileState> indexed_file_states(FileIndex& index, const std::filesystem::path& instance_dir,
                                                          const std::map<std::string, FileKey>& expected,
                                                          const helpers::misc::WalkedFiles* walked);
utils::Result<LocalFileState, utils::IoError> compute_file_state(const std::filesystem::path& instance_dir,
                                                                 const std::string& relative, const FileKey& expected,
                                                                 const helpers::misc::WalkedFiles* walked);
void record_file_states(FileIndex& index, const std::filesystem::path& instance_dir,
                        const std::map<std::string, LocalFileState>& states, const helpers::misc::WalkedFiles* walked);

void forget_file_index(FileIndex& index, const std::filesystem::path& instance_dir);

}  // namespace olvex::instance::modpack_update
