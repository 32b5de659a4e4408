#pragma once
// The scripts that put a new launcher executable in place once the running launcher has ended.
//
// On Linux, "update.sh", run as `/bin/sh update.sh <pid> <new> <exe> <0|1>` in a session of its
// own: it waits while `kill -0 <pid>` succeeds, removes an old backup, hard-links the executable
// to "<exe>.olvex-update-backup" (copies it where links fail), renames the new file over the
// executable, removes the backup and, for "1", starts the new executable detached (without the
// descriptor of the script lock, kScriptLockFd). On a failure
// it puts the backup back where the executable is missing, removes the new file and exits 1.
// The executable's path therefore always holds the old or the new bytes: the link keeps the old
// ones in place while the backup is made, and the rename swaps them in one step.
//
// On Windows, "update.ps1" with its command line, kept as the design has them and checked as text.

#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::launcher_update {

inline constexpr std::string_view kUpdateScriptName = "update.sh";
inline constexpr std::string_view kUpdateLogName = "update.log";
inline constexpr std::string_view kPowerShellScriptName = "update.ps1";
inline constexpr std::string_view kBackupSuffix = ".olvex-update-backup";
inline constexpr std::string_view kNewFileSuffix = ".olvex-update-new";
// The descriptor a started script holds its lock as (update_leftovers.hpp); "9>&-" in the
// script closes it for the launcher it starts.
inline constexpr int kScriptLockFd = 9;

// ASCII, every line ended by a line feed.
std::string_view update_shell_script() noexcept;
std::string_view update_powershell_script() noexcept;

// "/bin/sh", the script, the pid in decimal, the new file, the executable, "1" or "0".
std::vector<std::string> update_shell_arguments(const std::string& script, long pid, const std::string& new_file,
                                                const std::string& executable, bool restart);
// "powershell.exe -NoProfile -ExecutionPolicy Bypass -File <script> <pid> <downloaded> <target> <0|1>".
std::vector<std::string> update_powershell_arguments(const std::string& script, long pid,
                                                     const std::string& downloaded, const std::string& target,
                                                     bool restart);
// One argument as the usual Windows command-line rules read it back whole: quoted when it is
// empty or holds a space, a tab or a quote; quotes escaped, and backslashes doubled before a
// quote or the closing quote.
std::string windows_quoted_argument(std::string_view argument);
std::string windows_command_line(const std::vector<std::string>& arguments);

// Starts the program with the arguments in a session of its own, standard input from
// /dev/null and standard output and error to `log` (/dev/null when empty), and, when
// `lock_fd` is an open descriptor, that one as descriptor kScriptLockFd; does not wait. The
// error is the system's text.
utils::Result<long, std::string> start_detached(const std::vector<std::string>& argv, const std::string& log,
                                                int lock_fd = -1);

}  // namespace olvex::launcher_update
