/*
 * Reads the stored plan and hands it out after two checks, reporting each failure with the same
 * stale error so that callers have one case to handle.
 */
#include "instance/modpack_update/plan/checked_plan_cache.hpp"

#include <optional>
#include <utility>

#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/workspace/local_files_fingerprint.hpp"

namespace olvex::instance::modpack_update {

utils::Result<PlanCache, utils::OlvexError> load_checked_plan_cache(const std::filesystem::path& instance_dir,
                                                                    std::string_view plan_hash) {
  const utils::OlvexError stale(InstanceError::ModpackUpdateStale);
  std::optional<PlanCache> cache = read_plan_cache(instance_dir);
  // The hash is compared first, which spares fingerprinting the local files for a plan that is
  // already outdated. The fingerprint covers the paths stored in the cache itself.
  if (!cache || cache->plan.plan_hash != plan_hash) return utils::fail(stale);
  auto fingerprint = local_files_fingerprint(instance_dir, cache->paths);
  if (!fingerprint || *fingerprint != cache->fingerprint) return utils::fail(stale);
  return std::move(*cache);
}

}  // namespace olvex::instance::modpack_update
