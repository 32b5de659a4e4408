#pragma once
// The local mod commands: retrieve_local_mod_list ("instanceId", spawned) and
// toggle_mod_by_extension ("filePath", "enable", in call).

#include <filesystem>

#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::instance::commands {

void register_local_mod_commands(shell::CommandRegistry& commands);

// Disabling appends one ".disabled"; enabling strips every trailing one (case-sensitive). The
// rename never replaces a file already under the new name. Calls are serialised process-wide.
utils::Result<void, utils::OlvexError> toggle_mod_by_extension(const std::filesystem::path& file_path, bool enable);

}  // namespace olvex::instance::commands
