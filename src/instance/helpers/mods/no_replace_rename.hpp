#pragma once
// A rename that never replaces what is at the destination: renameat2 with RENAME_NOREPLACE, and
// on file systems without it a hard link followed by removing the old name. An existing
// destination fails with EEXIST ("File exists (os error 17)") and both files keep their bytes.

#include <filesystem>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::mods {

utils::Result<void, utils::IoError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                                                       utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers::mods
