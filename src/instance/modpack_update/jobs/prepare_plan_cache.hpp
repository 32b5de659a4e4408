#pragma once
// The prepare planning's plan cache, each step run off the runtime: the stored plan when nothing
// it was made from changed, the fingerprint of the paths a fresh plan depends on, the cache's
// write, and the clean-up of what earlier plannings left in the work directory.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/plan/plan_cache.hpp"
#include "instance/modpack_update/plan/update_plan.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {
struct ModpackBaseline;
}

namespace olvex::instance::modpack_update {

// What a plan depends on locally: every baseline path, every path of the release and every
// file rule's path, in byte order without duplicates.
std::vector<std::string> plan_dependency_paths(const ModpackBaseline& baseline, const StoredRemoteModpack& target);

// Removes what earlier plannings left in ".olvex-update": "remote-preview" and every entry whose
// name begins with "base-recovery-". Failures, a missing folder included, are ignored. Blocking.
void remove_planning_leftovers(const std::filesystem::path& instance_dir);

// The stored plan when the cache answers for `key` (reusable_cached_plan); errors: the read's I/O
// text.
boost::asio::awaitable<utils::Result<std::optional<UpdatePlan>, std::string>> prepare_cached_plan(
    std::filesystem::path instance_dir, PlanCacheKey key);

// local_files_fingerprint of `paths`; errors: its I/O text.
boost::asio::awaitable<utils::Result<std::string, std::string>> prepare_fingerprint(std::filesystem::path instance_dir,
                                                                                    std::vector<std::string> paths);

// Writes the plan cache; a failure is only warned.
boost::asio::awaitable<void> prepare_store_plan(std::filesystem::path instance_dir, PlanCache cache);

// remove_planning_leftovers, off the runtime.
boost::asio::awaitable<void> prepare_clear_leftovers(std::filesystem::path instance_dir);

}  // namespace olvex::instance::modpack_update
