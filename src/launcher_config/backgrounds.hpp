#pragma once
// The user's custom background images, in "UserContent/Backgrounds" under the application data
// folder (the same folder for portable and per-user builds; only an add creates it). A
// background is known by its bare file name in that folder; nothing else records them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::launcher_config {

inline constexpr std::string_view kBackgroundsFolder = "UserContent/Backgrounds";
// A background is one picture for a window: an 8K photograph or a long animation stays well
// below this, and a page that names a disk image or a film is refused before any byte is copied.
inline constexpr std::uint64_t kMaxBackgroundBytes = std::uint64_t{64} << 20;

// File names (as found, case kept, in directory order) whose extension is jpg, jpeg, png, gif
// or webp in any case. A missing folder is an empty list; a folder that cannot be opened
// answers the system's text. Entries are not filtered by type.
utils::Result<std::vector<std::string>, std::string> list_custom_backgrounds(const std::filesystem::path& app_data_dir);

// Copies the file `source` (links followed) into the folder, creating it, under the first free
// name of unique_file_name, and answers that name. A source that cannot be looked at or is a
// folder adds nothing and answers "". A file already there is never replaced: the copy is
// written under a temporary name and takes its own name only while that is free, or the next
// free one when another took it meanwhile. A file larger than kMaxBackgroundBytes is refused
// ("the background image is larger than 64 MiB") before the folder is made. Failures answer the
// system's text; a folder made before a failed copy stays. Blocking: run it on the blocking pool.
utils::Result<std::string, std::string> add_custom_background(const std::filesystem::path& app_data_dir,
                                                              const std::string& source);

// Removes the background of that name when it is a file (links followed for the check; a link
// itself goes, never what it points to). A name that is not one plain component (empty, "." or
// "..", a "/", "\" or ":" in it), a missing entry or a folder is no error and removes nothing.
utils::Result<void, std::string> delete_custom_background(const std::filesystem::path& app_data_dir,
                                                          std::string_view file_name);

}  // namespace olvex::launcher_config
