#pragma once
// Folders that only the current user may enter: those that hold secrets (credentials, command
// lines with tokens). The check goes through a handle opened without following a link, so a
// link planted at the folder's place (by another user of a shared temporary folder) is refused
// rather than narrowed or written through.

#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace olvex::platform {

// Requires `folder` to be a real folder (not a link) owned by the effective user and narrows its
// permission bits to 0700. Fails with the system's text, or with "<folder> is not a private
// folder" when it is a folder of someone else or cannot be narrowed.
utils::Result<void, std::string> narrow_to_private_folder(const std::filesystem::path& folder);

}  // namespace olvex::platform
