#pragma once
// Where the file diff of a prepared update finds the new text of each file it can show: the
// target's record of every diffable change, and the archive to read by ranges when one of them
// is an entry of it. Kept in the plan cache beside the plan.

#include <optional>
#include <vector>

#include "instance/modpack_update/plan/update_plan.hpp"
#include "instance/modpack_update/remote/range_archive.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::instance::modpack_update {

// The target's file for each diffable change (wants_remote_text) of `changes` then
// `auto_merged`, in that order, matched by exact path (a later target file of the same path
// wins; a path in both lists is copied twice); changes the target has no file for are left
// out. `range` is kept only when some copied file is a listed entry of the archive.
DiffSources collect_diff_sources(const UpdatePlan& plan, const std::vector<StoredRemoteFile>& target_files,
                                 std::optional<RangeArchive> range);

}  // namespace olvex::instance::modpack_update
