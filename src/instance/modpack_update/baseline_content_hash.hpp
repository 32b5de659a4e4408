#pragma once
// The content hash of a baseline as it stands: its loader, its component list (if any) and its
// managed files, no rules, hashed by the lines baseline_computation.hpp gives (its source
// defines this beside a release's content hash). Named here alone so that the baseline's own
// load and refresh can set it without taking in the release records.

#include <string>

namespace olvex::instance::modpack_update {

struct ModpackBaseline;

std::string baseline_content_hash(const ModpackBaseline& baseline);

}  // namespace olvex::instance::modpack_update
