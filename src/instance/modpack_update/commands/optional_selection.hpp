#pragma once
// Fitting a release's file list to the player's optional-file selection before it is planned.

#include <set>
#include <string>

#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update::commands {

// For each optional entry whose key is not selected, the downloaded file at its path (letter
// case aside): under "mods/" it stays in the list marked disabled (installed as ".disabled"),
// elsewhere it leaves the list. Files from packs or archives, and entries that match no file,
// are left as they are; the other files keep their order.
void apply_optional_selection(StoredRemoteModpack& remote, const std::set<std::string>& selected);

}  // namespace olvex::instance::modpack_update::commands
