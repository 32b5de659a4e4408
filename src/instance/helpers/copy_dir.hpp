#pragma once
// Copying a folder tree between instances (a world, a resource pack folder) without ever
// following a link into a folder: the walk goes by folder handles opened with O_NOFOLLOW, so a
// link to one of the tree's own ancestors cannot make it descend into its own output, and a
// destination inside the source is refused before anything is copied.
//
// - a folder is made again and copied into;
// - a link whose target leads to a place inside the source tree is made again with the same
//   target, so it points into the copy;
// - a link leading out of the tree is copied as the file it points to; a link out of the tree
//   to a folder is left out; a link to nothing fails, as the file copy of it would;
// - a file is copied with its permission bits, through a temporary name (a file of the same
//   name in the destination is replaced).
// The first failure ends the copy; what was copied stays. Blocking.

#include <filesystem>

#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers {

// The destination is created with its missing parents when nothing is there. A destination
// that is the source or lies inside it fails with InvalidInput.
utils::Result<void, utils::IoError> copy_dir_recursive(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination,
                                                       utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers
