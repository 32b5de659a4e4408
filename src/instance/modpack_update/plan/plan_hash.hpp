#pragma once
// The identity of a completed plan's content. The apply step accepts the player's confirmation
// only for the hash it was shown, so every part that changes what the update does is fed in.
//
// SHA-1 (lower-case hexadecimal) over, in this order:
//   the target's version id, NUL;
//   the target's content hash (loader, component list, files, rules), NUL;
//   {"changes":…,"conflicts":…,"autoMerged":…,"alreadyCurrent":…} as compact JSON, NUL;
//   the next baseline's files as a compact JSON array, NUL;
//   the effective ignore record as compact JSON;
//   when components are restored and the target has a pack: NUL "components" NUL and the
//   pack's fingerprint.

#include <string>
#include <vector>

#include "instance/modpack_update/plan/completed_plan.hpp"

namespace olvex::instance::modpack_update {

// The release's content hash as a baseline installed from it would record.
std::string release_content_hash(const StoredRemoteModpack& target);

// The compact JSON parts; a text that cannot be written as JSON (not UTF-8) is written as null.
std::string plan_lists_json(const std::vector<FileChange>& changes, const std::vector<Conflict>& conflicts,
                            const std::vector<FileChange>& auto_merged, const std::vector<std::string>& already_current);
std::string baseline_files_json(const std::vector<BaselineFile>& files);
std::string ignores_hash_json(const Ignores& ignores);

std::string compute_plan_hash(const CompletedPlan& plan, const StoredRemoteModpack& target);

}  // namespace olvex::instance::modpack_update
