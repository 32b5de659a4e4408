#pragma once
// The temporary files of saves that never finished. write_file_atomically writes beside its
// target under ".<name>.<16 hex digits>.tmp" and renames that over the target; a process that
// ends in between (a kill, a power cut) leaves the temporary file behind for good. Set-up
// clears those of the folders the launcher owns.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

namespace olvex::utils {

// ".<name>.<16 lower-case hex digits>.tmp" with a name of at least one character.
bool is_interrupted_save_name(std::string_view file_name) noexcept;

// Removes the regular files directly in `folder` (not below it) whose names are of that form
// and whose last change is before `older_than`; links and other entries are left alone. A
// folder that is missing or unreadable, and a file that cannot be removed, are skipped: the
// next start tries again. Answers the paths removed.
std::vector<std::filesystem::path> remove_interrupted_saves(const std::filesystem::path& folder,
                                                            std::chrono::system_clock::time_point older_than);

}  // namespace olvex::utils
