#pragma once
// A completed plan as text lines, so that two plans of one update (a preview's and the full
// one) compare line by line, and the JSON form of an open merge region that the lines and the
// conflict records carry.

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"

namespace olvex::json {
class Writer;
}

namespace olvex::instance::modpack_update {

struct CompletedPlan;

// "change|…", "merged|…", "conflict|…", "current|…", "variant|…", "prune|…", one "loader|…",
// then "components|restore" when the components are restored. Optional fields read "None" or
// "Some(…)", records "Name { field: value }".
std::vector<std::string> plan_summary_lines(const CompletedPlan& plan, const std::optional<LoaderChange>& loader);

// {"baseStart":…,"baseEnd":…,"base":[…],"local":[…],"remote":[…]}
void region_diff_serialize(json::Writer& writer, const MergeConflict& region);

}  // namespace olvex::instance::modpack_update
