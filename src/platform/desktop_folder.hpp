#pragma once
// The user's Desktop folder, where launch shortcuts go: $XDG_DESKTOP_DIR when it is an
// absolute path, else "Desktop" in the home folder. The launcher does not make the folder: a
// user without one has chosen to have no desktop icons.

#include <filesystem>
#include <optional>

#include "platform/environment.hpp"

namespace olvex::platform {

// Nothing when the folder is not there (or is no folder).
std::optional<std::filesystem::path> desktop_folder(const Environment& env,
                                                    const std::optional<std::filesystem::path>& home);

}  // namespace olvex::platform
