#pragma once
// The one listing of a game directory's "versions" folder, and the read-only reading of what its
// entries hold. The game directories are seen in two views built on it: the refresh, which
// unifies every instance it finds and rebuilds the instance map (instance_scan.hpp), and the
// rescan of linked instances, which reads each entry's "olvexcfg.json" and nothing else
// (modpack_update/commands/instance_rescan.hpp). The check of a new folder name and the sweep of
// cut-off creations list the folder through it too.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "instance/models/instance.hpp"
#include "launcher_config/game_directory.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers {

// The names of the entries directly in `versions`, files and folders alike, in the order the
// system lists them ("." and ".." left out); or the text of the error that kept the folder from
// being opened. A read that fails part-way ends the listing with the names read before it.
utils::Result<std::vector<std::string>, std::string> version_entry_names(const std::filesystem::path& versions);

// Whether the read-only view takes the record it read from the folder.
using StoredRecordFilter = std::function<bool(const Instance& stored, const std::filesystem::path& folder)>;

// The read-only view of one game directory: the instances as the "olvexcfg.json" files of the
// entries of its "versions" folder hold them, by the bytes of the entries' names, each with its
// folder as version path, the folder's name as name and the directory's name as game directory.
// Passed over: every entry when the folder cannot be listed, an entry without a record that
// reads, one that `keep` refuses (asked before anything else is looked at), one whose name is not
// UTF-8. A malformed id is replaced and stored into the file (ensure_instance_id); nothing else
// is written, nothing unified. Blocking.
std::vector<Instance> read_stored_instances(const launcher_config::GameDirectory& directory,
                                            const StoredRecordFilter& keep);

}  // namespace olvex::instance::helpers
