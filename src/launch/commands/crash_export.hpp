#pragma once
// export_game_crash_info: one ZIP with what a crashed game needs for a diagnosis: its game log,
// the instance's version JSON and "olvexcfg.json", the command line as "launch.bat", this run's
// launcher log and the crash report the game log names. Blocking: the command runs it on the
// blocking pool, one export at a time, as every export writes the same "launch.bat".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch {

inline constexpr std::string_view kLaunchScriptName = "launch.bat";

// <launcher log folder>/<this run's log name>.log, the folder created when missing; the shell's
// or the file error's text when it cannot be.
utils::Result<std::string, utils::OlvexError> current_log_location_text(const shell::AppHandle& app);

// The per-user folder "olvex-<uid>" in `temp_dir`: created 0700, or an existing one that is a
// real folder (not a link) of this user, narrowed to 0700. Anything else fails.
utils::Result<std::filesystem::path, utils::OlvexError> private_temp_folder(const std::filesystem::path& temp_dir);

// Writes the ZIP at `save_path` (replacing a file there): one entry per listed path that is a
// regular file (others skipped), in order, named by the file's name, deflated at level 6, mode
// 0755, the current time. On failure nothing is left at `save_path`. Answers the save path.
utils::Result<std::string, utils::OlvexError> write_crash_info_zip(const std::vector<std::filesystem::path>& files,
                                                                   const std::filesystem::path& save_path);

// The launching queue is held only while the entry is read. Two exports must not overlap: the
// second would replace the first one's "launch.bat" before it is archived.
utils::Result<std::string, utils::OlvexError> export_game_crash_info(const shell::AppHandle& app,
                                                                     std::uint64_t launching_id,
                                                                     const std::filesystem::path& save_path);

}  // namespace olvex::launch
