#pragma once
// Showing a file of an instance selected in the system's file manager, for the update review's
// conflicts. Any file under the instance folder may be shown; nothing is written.

#include <string>
#include <string_view>

#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class Opener;
}

namespace olvex::shell {
class AppHandle;
class CommandRegistry;
}  // namespace olvex::shell

namespace olvex::instance::modpack_update::commands {

// Whether a relative path from a page stays inside the folder it is joined to, read as Windows
// reads it wherever the launcher runs: "/" and "\" both separate, and neither a leading
// separator (a root, a share or a device), a drive ("C:", "c:x") nor a ".." component may
// appear. Empty and "." components are allowed.
bool is_contained_relative_path(std::string_view relative);

// Refuses a path that fails the check above with "MODPACK_UPDATE_REMOTE_INVALID" before
// anything is looked up or read; then finds the instance (instance_by_id_in_call's errors) and
// has the opener show the file's folder. A file that does not exist answers the system's text
// and opens nothing; an opener's failure answers its text.
utils::Result<void, utils::OlvexError> reveal_modpack_conflict_file(const shell::AppHandle& app,
                                                                    const std::string& instance_id,
                                                                    std::string_view relative_path,
                                                                    platform::Opener& opener);

// "reveal_modpack_conflict_file", answered from the blocking pool.
void register_conflict_file_reveal_command(shell::CommandRegistry& commands);

}  // namespace olvex::instance::modpack_update::commands
