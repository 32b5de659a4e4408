#pragma once
// The plan cache as the pages last saw it: the stored record only while it still holds the plan
// the pages were shown (the same plan hash) and none of the files the plan looked at changed
// since (the same local files fingerprint). Anything else means the pages must prepare again.

#include <filesystem>
#include <string_view>

#include "instance/modpack_update/plan/plan_cache.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// "MODPACK_UPDATE_STALE" for a missing or unreadable cache, another plan hash, a fingerprint
// that cannot be taken or differs. Blocking.
utils::Result<PlanCache, utils::OlvexError> load_checked_plan_cache(const std::filesystem::path& instance_dir,
                                                                    std::string_view plan_hash);

}  // namespace olvex::instance::modpack_update
