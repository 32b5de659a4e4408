#pragma once
// Which MultiMC components a release changes against the instance's baseline, and the
// component fingerprint the instance carries after the commit.

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update {

// One entry per uid of either side, in ascending byte order of the uid, unless both sides give
// the same version (bytes; "" differs from every other version). Of two entries with one uid on
// one side the later counts. A release without a component list changes nothing; a baseline
// without a readable list counts as listing none.
std::vector<ComponentChange> component_changes(const ModpackBaseline& baseline, const StoredRemoteModpack& remote);

// The release's pack fingerprint when the components changed and it carries a pack, else the
// baseline's own.
std::optional<std::string> expected_component_fingerprint(const ModpackBaseline& baseline,
                                                          const StoredRemoteModpack& remote, bool components_changed);

}  // namespace olvex::instance::modpack_update
