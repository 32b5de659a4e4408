#pragma once
// What stands at a path, by its metadata alone: nothing is opened or read.

#include <filesystem>

namespace olvex::utils {

// Whether anything (a link included, even a dangling one) stands at the path.
bool exists_by_metadata(const std::filesystem::path& path);

// Whether the path names a regular file, links to one followed; any error is no.
bool regular_file_at(const std::filesystem::path& path);

}  // namespace olvex::utils
