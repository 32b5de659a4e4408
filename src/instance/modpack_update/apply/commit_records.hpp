#pragma once
// The release and baseline records a commit leaves in its final form.

#include <optional>
#include <string>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::instance::modpack_update::apply {

// "release.json" as written: two-space indent, keys schema, versionId, label, files (path,
// sha1, size, disabled, once), rules (path, kind, state), rulesManifest; the schema as the
// record carries it.
json::JsonResult<std::string> release_serialize(const Release& release);

// The baseline with its component fingerprint replaced (none clears it).
ModpackBaseline refresh_baseline_after_apply(ModpackBaseline baseline, std::optional<std::string> fingerprint);

}  // namespace olvex::instance::modpack_update::apply
