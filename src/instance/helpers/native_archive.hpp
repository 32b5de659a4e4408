#pragma once
// Unpacking a native-library jar into an instance's natives folder, as the game file check
// does before every launch. Blocking; run it on the blocking pool.
//
// Entries are taken in archive order: folders (a name ending in "/" or "\"), "META-INF/" and
// names starting with one of the library's exclusion prefixes are skipped; a symbolic link
// stops the unpacking with "Native archive contains a symbolic link"; every other name is made
// a relative path (both slashes separate, a leading drive or root and "." parts are dropped,
// ".." takes back the part before it) whose parts must all be names Windows can hold, else
// "Unsafe native archive path". Files are written below the folder by folder handles, so a
// link already in the folder never carries one outside it (that too is "Unsafe native archive
// path"); an existing file is replaced, and nothing is deleted. Names that are not UTF-8 are
// read with replacement characters before any of these comparisons.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers {

inline constexpr std::string_view kNativeSymlink = "Native archive contains a symbolic link";
inline constexpr std::string_view kUnsafeNativePath = "Unsafe native archive path";

// The entry name as components below the natives folder, or "Unsafe native archive path".
utils::Result<std::vector<std::string>, std::string> native_entry_components(std::string_view name);

// Fails with the two texts above, or the display text of the archive's or the file system's
// error. The first failure ends the unpacking; files already written stay.
utils::Result<void, std::string> extract_native_archive(const std::filesystem::path& jar,
                                                        const std::filesystem::path& destination,
                                                        const std::vector<std::string>& exclude,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::helpers
