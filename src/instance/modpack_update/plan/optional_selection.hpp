#pragma once
// Fitting a release's file list to the player's optional-file selection before it is planned.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan/optional_record.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update::sources {
class RemoteLookup;
}

namespace olvex::instance::modpack_update {

// For each optional entry whose key is not selected, the downloaded file at its path (letter
// case aside): under "mods/" it stays in the list marked disabled (installed as ".disabled"),
// elsewhere it leaves the list. Files from packs or archives, and entries that match no file,
// are left as they are; the other files keep their order.
void apply_optional_selection(StoredRemoteModpack& remote, const std::set<std::string>& selected);

// The selection the instance's record and disk give for the release's optional files
// (read_optional_record, with `choice` as the caller's extra keys), with the release's files
// fitted to it in place. `lookup`, when given, is a lookup over `remote` built before the call;
// it is reset, since the files it indexed may have moved or gone. Never fails.
OptionalSelection optional_selection(StoredRemoteModpack& remote, const std::filesystem::path& instance_dir,
                                     const std::vector<BaselineFile>& baseline_files,
                                     const std::vector<std::string>& choice,
                                     sources::RemoteLookup* lookup = nullptr);

}  // namespace olvex::instance::modpack_update
