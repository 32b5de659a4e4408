#pragma once
// The copy of a modpack archive from the user's disk into an instance's update workspace:
// "<instance>/.olvex-update/remote/<sha1>.zip", written as "<sha1>.zip.part", synced and renamed
// into place, so the workspace holds the whole archive or none of it. The copy is hashed as it
// is written and kept only when it holds the bytes of the SHA-1 it is named by (the user's file
// may change between hashing and copying). A failed copy removes its temporary file and leaves
// an archive already there untouched. Blocking file work: callers run it on the blocking pool.

#include <filesystem>
#include <string>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The archive copied under the name of `sha1` (40 lower-case hexadecimal digits; any other
// value copies nothing and fails as invalid input). Failures carry a file fault naming the
// step's path (the remote folder, the temporary file, the archive), shown against the instance
// directory.
utils::Result<void, utils::IoError> copy_local_archive(const std::filesystem::path& source,
                                                       const std::filesystem::path& instance_dir,
                                                       const std::string& sha1,
                                                       utils::FileOps& ops = utils::system_file_ops());

// The archive hashed, then copied as above: its SHA-1. The errors are the plain I/O errors of
// the hashing and of each step, without a fault of this copy's own. Used when an instance is
// made from an archive on the user's disk.
utils::Result<std::string, utils::IoError> hash_and_copy_local_archive(const std::filesystem::path& source,
                                                                       const std::filesystem::path& instance_dir,
                                                                       utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
