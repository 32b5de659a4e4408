#pragma once
// What an installation leaves beside the executable when the launcher is killed during it: the
// copy being staged ("<exe>.olvex-update-new.part") or the staged copy ("<exe>.olvex-update-new")
// that no script will take. The next start removes both, unless an update script is running
// then: that script may still need its copy.
//
// Whether one runs is told by a lock: every update script is started holding a shared lock on
// "update.lock" in the application cache folder (as its descriptor kScriptLockFd,
// update_script.hpp, which it closes for the launcher it starts), and the tidying takes the lock exclusively, without
// waiting, for as long as it removes.

#include <filesystem>
#include <string_view>
#include <vector>

#include "utils/io_error.hpp"
#include "utils/result.hpp"
#include "utils/unique_fd.hpp"

namespace olvex::launcher_update {

inline constexpr std::string_view kScriptLockName = "update.lock";

// The lock file, share-locked, for a script to inherit; closed once the script is started. The
// folder must exist.
utils::Result<utils::UniqueFd, utils::IoError> open_script_lock(const std::filesystem::path& app_cache_dir);

// Removes the two leftovers of `executable` (each only when it is a file or a link; a folder of
// that name stays) unless a script holds the lock in `app_cache_dir`. A missing lock file (or
// cache folder) holds no script, and the tidying makes none. Answers what was removed.
std::vector<std::filesystem::path> remove_update_leftovers(const std::filesystem::path& executable,
                                                           const std::filesystem::path& app_cache_dir);

}  // namespace olvex::launcher_update
