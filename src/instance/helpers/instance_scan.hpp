#pragma once
// Discovery of the instances in the configured game directories and the rebuild of the
// instance map from them.
//
// The refresh view of the game directories (versions_scan.hpp lists them). An instance is a
// folder directly inside "versions" of a game directory that holds its version JSON and its
// client jar, named after the folder with ".json" and ".jar". Each is unified
// (client_profile_unify.hpp) before it is taken in. A scan first settles a folder rename that
// the launcher's end cut off (unify_name.hpp), so the instance it concerns is found under one
// whole name. The start-up refresh also brings interrupted modpack updates back to a consistent
// state and removes what interrupted instance creations left.
//
// A refresh and the scan of one game directory hold the loader life-cycle guard for their whole
// run; two never overlap, nor does either overlap a loader install or any other holder.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance_map.hpp"
#include "launcher_config/game_directory.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers {

// The instances of one game directory, sorted by name (bytes, ascending, stable), each with the
// directory's name as its game directory; or the text of the error that kept "versions" from
// being listed. Folders that are no instances are passed over; folders that cannot be unified
// are logged and left out. Called with the loader life-cycle guard held.
//
// `recover`: a folder that an instance creation cut off by a kill left behind is removed
// (sweep_interrupted_creation); before a folder holding ".olvex-update/journal.json" is
// unified, the update it records is recovered under the folder's modpack operation lock
// (logged either way), and loader installs an earlier run left unfinished are marked failed.
boost::asio::awaitable<utils::Result<std::vector<Instance>, std::string>> instance_scan_recovery(
    shell::AppHandle app, launcher_config::GameDirectory directory, bool recover);

// The scan of one game directory without recovery, under the loader life-cycle guard: the check
// of a game directory the user is about to add.
boost::asio::awaitable<utils::Result<std::vector<Instance>, std::string>> scan_game_directory_instances(
    shell::AppHandle app, launcher_config::GameDirectory directory);

// Every configured game directory scanned in order (a directory that cannot be listed gives
// nothing), duplicate ids given fresh ones (the first in directory order, then by name, keeps
// it; the new id is also stored in the instance's file), the instance map replaced whole, and
// the selected instance repaired. Until the first refresh finishes the map is empty. A
// configuration or map whose lock is poisoned leaves the map as it was.
boost::asio::awaitable<void> refresh_instances(shell::AppHandle app, bool recover);

}  // namespace olvex::instance::helpers
