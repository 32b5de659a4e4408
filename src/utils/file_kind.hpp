#pragma once
// What stands at a path, by its metadata alone: nothing is opened or read.

#include <filesystem>

namespace olvex::utils {

// Whether anything (a link included, even a dangling one) stands at the path.
bool exists_by_metadata(const std::filesystem::path& path);

// Whether the path names a regular file, links to one followed; any error is no.
bool regular_file_at(const std::filesystem::path& path);

// Whether a failed lookup of a folder (its errno) says that no path below it resolves either:
// missing, not a folder, not searchable, too many links, too long. A failure for want of
// memory or descriptors, or of the disk, says nothing of the paths.
bool names_unreachable_folder(int error) noexcept;

}  // namespace olvex::utils
