#pragma once
// Staging a downloaded update: the file is copied to where it will run from, hashed while it is
// copied, made executable (0755) and flushed, and put under its final name only when its SHA-256
// is the one the release named. The copy is written as "<target>.part" and renamed, so the
// target never holds a torn or unverified file; a ".part" left by a killed run is removed by the
// next one.

#include <filesystem>
#include <string_view>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::launcher_update {

enum class StageFault {
  // The source is no regular file or cannot be read.
  Unreadable,
  // The copy's digest is not the expected one; nothing is left behind.
  DigestMismatch,
  // Writing the copy failed; nothing is left behind but what a failed removal keeps.
  Write,
};

struct StageError {
  StageFault fault;
  utils::IoError io;
};

// `expected_sha256` in lower case.
utils::Result<void, StageError> stage_update_file(const std::filesystem::path& source,
                                                  const std::filesystem::path& target,
                                                  std::string_view expected_sha256,
                                                  utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::launcher_update
