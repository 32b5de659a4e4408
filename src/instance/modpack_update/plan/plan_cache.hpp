#pragma once
// The plan cache, "plan-cache.json" in an instance's ".olvex-update": the last plan made for the
// instance with everything it was made from (target and installed version, the baseline's
// fingerprint, the optional choice, the metadata of the files it read), so that asking again
// with nothing changed answers the same plan, with the same plan hash, without fetching or
// planning. One plan per instance; a write replaces the whole file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/update_plan.hpp"
#include "utils/codec/declare.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

struct ModpackBaseline;

inline constexpr std::uint32_t kPlanCacheSchema = 3;

// Written pretty with its keys in member order; "optionalChoice" and "diffSources" may be
// absent when read (no choice; no sources and no range).
struct PlanCache {
  std::uint32_t schema = kPlanCacheSchema;
  std::string to_version_id;
  std::string from_version_id;
  std::string baseline_sha1;
  std::vector<std::string> paths;
  std::string fingerprint;  // local_files_fingerprint of `paths` when the plan was made
  std::vector<std::string> optional_choice;
  UpdatePlan plan;
  DiffSources diff_sources;
  friend bool operator==(const PlanCache&, const PlanCache&) = default;
};
OLVEX_RECORD_DECLARE(PlanCache)

// What a stored plan must have been made for to be reused.
struct PlanCacheKey {
  std::string to_version_id;    // the target the source resolves to now
  std::string from_version_id;  // the installed version (the origin's)
  std::string baseline_sha1;    // baseline_sha1 of the baseline loaded now
  std::vector<std::string> optional_choice;  // sorted, no duplicates
};

// The record of schema 3; none for a missing, unreadable or non-regular file and for any damage
// (a required key missing or given twice, a wrong type, text after the object) or another
// schema. Blocking.
std::optional<PlanCache> read_plan_cache(const std::filesystem::path& instance_dir);

// The lower-case hexadecimal SHA-1 of the baseline's compact JSON, keys in the record's order
// ("componentFingerprint" only when present): equal for two baselines exactly when they hold
// the same, however their files were laid out.
std::string baseline_sha1(const ModpackBaseline& baseline);

// The stored plan, unchanged, when the cache was made for `key` (versions, baseline fingerprint
// and choice compared byte for byte, in this order) and the fingerprint of its paths taken now
// is the stored one; none when any of that differs or there is no usable cache. Taking the
// fingerprint fails with its error (a listed path that became a folder, say) rather than
// planning around a file that cannot be looked at. Blocking.
utils::Result<std::optional<UpdatePlan>, utils::IoError> reusable_cached_plan(const std::filesystem::path& instance_dir,
                                                                              const PlanCacheKey& key);

// Replaces "plan-cache.json" with the record (schema 3) through "plan-cache.json.tmp", flushed,
// renamed, the folder flushed, making ".olvex-update" when missing: a reader sees the old cache
// or the new one. A cache is only a saving, so a failure is logged as a warning ("cannot write
// modpack plan cache: <error>") and leaves the old file as it was; true when the new one is in
// place.
bool write_plan_cache(const std::filesystem::path& instance_dir, const PlanCache& cache,
                      utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
