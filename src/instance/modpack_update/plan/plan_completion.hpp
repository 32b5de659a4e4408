#pragma once
// Completing a provisional plan: conflicting text files that both sides edited are merged
// automatically where the edits do not overlap, get their conflict regions (and keep their three
// texts for the apply-time merge) where they do, and the plan is sealed with its hash.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/plan/completed_plan.hpp"
#include "instance/modpack_update/plan/plan.hpp"

namespace olvex::instance::modpack_update {

inline constexpr std::string_view kPlanCompletionLogTarget = "app_lib::instance::modpack_update::plan";

// Path → the release's bytes of a conflicting text file.
using NewTexts = std::map<std::string, std::string>;

struct PlanCompletionHooks {
  // Each "no text blocks" line as it is logged.
  std::function<void(std::string_view line)> on_note;
};

// Never fails: an unreadable base copy or local file counts as absent, and such a conflict keeps
// no regions; for a text-named file the reason is logged at Info. Reads base copies and local
// files; blocking.
CompletedPlan complete_update_plan(ProvisionalPlan plan, const std::filesystem::path& instance_dir,
                                   const StoredRemoteModpack& target, const NewTexts& new_texts,
                                   const PlanCompletionHooks& hooks = {});

}  // namespace olvex::instance::modpack_update
