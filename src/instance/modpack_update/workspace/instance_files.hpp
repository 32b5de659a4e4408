#pragma once
// Whether an instance holds a file, in either of its forms: a file that is off in the game
// carries ".disabled", and the plain and the ".disabled" name count as one file.

#include <filesystem>
#include <string_view>

namespace olvex::instance::modpack_update {

// True when "<instance>/<relative>" or "<instance>/<relative>.disabled" is a regular file (a
// folder or a link does not count; a failed look-up counts as no file). A relative path that is
// absolute or holds "..", a NUL or a "\" is never joined to the instance directory.
bool instance_file_exists(const std::filesystem::path& instance_dir, std::string_view relative);

}  // namespace olvex::instance::modpack_update
