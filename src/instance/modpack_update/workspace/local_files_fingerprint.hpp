#pragma once
// A fingerprint of what the file system says about some instance files (whether each exists,
// its size and its last write), cheap enough to take on every prepare: two equal fingerprints
// mean none of the files was touched in between, as far as their metadata tells. It keys the
// plan cache, so a repeated prepare of an unchanged instance reuses the stored plan. Blocking.

#include <filesystem>
#include <string>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// 40 lower-case hexadecimal digits over one line per name, for every relative path and the same
// path with ".disabled" appended: the name, "true" or "false", the size and the modification time
// in nanoseconds since 1970 (0 before), joined by NUL; the lines sorted by bytes, each ended by
// a line feed. A missing name (also one below a file) gives "false", 0 and 0. A name that is
// not a regular file (a folder, a link, a FIFO) fails with "<name> is not a regular file", as
// the plan builder refuses it; any other lookup failure fails with the system's error.
utils::Result<std::string, utils::IoError> local_files_fingerprint(const std::filesystem::path& instance_dir,
                                                                   const std::vector<std::string>& paths);

}  // namespace olvex::instance::modpack_update
