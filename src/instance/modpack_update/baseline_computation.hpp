#pragma once
// The content hash of a channel release (content_hash.hpp gives the lines it is taken over),
// and setting a baseline's component list with its hash. A baseline enters the same hash
// through its managed files, each as a release file that is not "once" (modpack_baseline.hpp).

#include <optional>
#include <string>
#include <vector>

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
