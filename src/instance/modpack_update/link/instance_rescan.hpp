#pragma once
// The read-only view of the game directories (instance/helpers/versions_scan.hpp) for the
// instances modpack work looks for when the instance map does not know them yet: those linked to
// a modpack that are community instances, or whose install record still names the version to
// install. The scan never changes the instance map; it only reads "olvexcfg.json" files (no
// unification) and stores the ids it had to give out into them.

#include "instance/models/instance_map.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::modpack_update {

// The instances found, by id, each with its folder as version path, the folder's name as name
// and the game directory's name. Ids: a malformed one is replaced (ensure_instance_id); one the
// instance map holds for another folder, or one an earlier folder of the scan took, gets a fresh
// one stored into its file. Never fails: a poisoned configuration gives nothing, anything
// unreadable is passed over. Blocking.
InstanceMap scan_instances(const shell::AppHandle& app);

}  // namespace olvex::instance::modpack_update
