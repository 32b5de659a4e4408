#pragma once
// A planned update as the commit step takes it: the plan, and the per-path tables worked out
// beside it while planning.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "instance/modpack_update/plan/update_plan.hpp"

namespace olvex::instance::modpack_update {

struct PreparedUpdate {
  UpdatePlan plan;
  // Path → the text merge a kept-local conflict is written from.
  std::map<std::string, std::string> merge_texts;
  // Path → whether a file the commit writes ends up in its ".disabled" form.
  std::map<std::string, bool> target_disabled;
  // Path → the names a deletion removes.
  std::map<std::string, std::vector<std::string>> deletion_lists;
  // Local files the player chose not to hear about again, as the ignores record's "added".
  std::set<std::string> added_candidates;
};

// Path, or path "#" hunk → the player's answer; an absent key takes the remote side.
using ResolutionMap = std::map<std::string, ConflictResolution>;

}  // namespace olvex::instance::modpack_update
