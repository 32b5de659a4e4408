#pragma once
// The content hash of a modpack baseline or of a channel release, and setting a baseline's
// component list with it. Equal content gives equal hashes whichever of the two it comes from:
// a baseline enters through its managed files, each as a release file that is not "once".
//
// The hash is the SHA-1, in 40 lower-case hex digits, of these lines (NUL separating fields,
// LF ending each line, nothing else):
//   "loader" NUL <type in lower case> NUL <version>
//   "components" NUL <the list as compact JSON>               only when a list is given
//   "file" NUL <path> NUL <sha1> NUL <size> [NUL "disabled"] [NUL "once"]   by path, bytewise
//   "rule" NUL <path> NUL "dir"|"file" NUL "ignore"|"delete"  by lower-cased path, then path

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/baseline_content_hash.hpp"
#include "instance/modpack_update/journal_records.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {

std::string modpack_content_hash(const BaselineLoader& loader, const std::optional<json::Value>& components,
                                 const std::vector<ReleaseFile>& files, const std::vector<RemoteRule>& rules);

// An array of {"uid","version"} objects in the given order.
json::Value component_ref_to_value(const std::vector<ComponentRef>& components);

// The baseline with its component list (ordered by uid bytes, one per uid, the last given
// winning; an empty list gives an empty array) and its content hash set; nothing else changes.
ModpackBaseline compute_modpack_baseline(ModpackBaseline baseline, std::vector<ComponentRef> components);

}  // namespace olvex::instance::modpack_update
