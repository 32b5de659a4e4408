/*
 * Finds where two texts changed the same stretch of a base and builds the merged lines.
 * merge3_lines groups the changes of both sides into regions, merge_lines settles or reports each
 * region, and assemble_merge applies a list of changes to a run of base lines. Positions count
 * base lines, with the end exclusive.
 */
#include "instance/modpack_update/plan/merge.hpp"

#include <algorithm>

#include "instance/modpack_update/sources/remote_lookup.hpp"

namespace olvex::instance::modpack_update {
namespace {

using Lines = std::vector<std::string>;

// Points into the change vectors of merge3_lines, so it must not outlive them and they must not
// grow while it is in use.
struct Tagged {
  const LineChange* change;
  bool local;
};

}  // namespace

std::vector<MergeRegion> merge3_lines(const Lines& base, const Lines& local, const Lines& remote) {
  const std::vector<LineChange> local_changes = diff_lines(base, local);
  const std::vector<LineChange> remote_changes = diff_lines(base, remote);
  std::vector<Tagged> all;
  all.reserve(local_changes.size() + remote_changes.size());
  for (const LineChange& change : local_changes) all.push_back({&change, true});
  for (const LineChange& change : remote_changes) all.push_back({&change, false});
  std::stable_sort(all.begin(), all.end(), [](const Tagged& a, const Tagged& b) {
    return std::pair(a.change->start, a.change->end) < std::pair(b.change->start, b.change->end);
  });
  std::vector<MergeRegion> regions;
  for (const Tagged& tagged : all) {
    const LineChange& change = *tagged.change;
    // Strictly greater, so touching changes share a region: after one that ends at 4, a change
    // starting at 4 joins it and one starting at 5 opens a new region.
    if (regions.empty() || change.start > regions.back().end) {
      MergeRegion region;
      region.start = change.start;
      region.end = change.end;
      regions.push_back(std::move(region));
    }
    MergeRegion& region = regions.back();
    // A later change may end sooner: a region of 2 to 9 joined by a change of 3 to 5 must still
    // end at 9.
    region.end = std::max(region.end, change.end);
    (tagged.local ? region.local_changes : region.remote_changes).push_back(change);
  }
  return regions;
}

Lines assemble_merge(const Lines& base, const std::vector<LineChange>& changes) {
  Lines out;
  out.reserve(base.size());
  std::size_t p = 0;
  for (const LineChange& change : changes) {
    out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(p),
               base.begin() + static_cast<std::ptrdiff_t>(change.start));
    out.insert(out.end(), change.lines.begin(), change.lines.end());
    p = change.end;
  }
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(p), base.end());
  return out;
}

MergeResult merge_lines(const Lines& base, const Lines& local, const Lines& remote) {
  std::vector<MergeRegion> regions = merge3_lines(base, local, remote);
  std::vector<LineChange> resolved;
  MergeResult result;
  for (MergeRegion& region : regions) {
    if (region.local_changes.empty()) {
      std::move(region.remote_changes.begin(), region.remote_changes.end(), std::back_inserter(resolved));
    } else if (region.remote_changes.empty() || region.local_changes == region.remote_changes) {
      std::move(region.local_changes.begin(), region.local_changes.end(), std::back_inserter(resolved));
    } else {
      MergeConflict conflict;
      conflict.base_start = region.start;
      conflict.base_end = region.end;
      conflict.base.assign(base.begin() + static_cast<std::ptrdiff_t>(region.start),
                           base.begin() + static_cast<std::ptrdiff_t>(region.end));
      conflict.local = assemble_merge(conflict.base, sources::rebase_changes(region.local_changes, region.start));
      conflict.remote = assemble_merge(conflict.base, sources::rebase_changes(region.remote_changes, region.start));
      result.conflicts.push_back(std::move(conflict));
    }
  }
  std::stable_sort(resolved.begin(), resolved.end(), [](const LineChange& a, const LineChange& b) {
    return std::pair(a.start, a.end) < std::pair(b.start, b.end);
  });
  // Conflicting changes were never added to resolved, so assemble_merge copies the base lines of
  // those regions unchanged.
  result.lines = assemble_merge(base, resolved);
  return result;
}

}  // namespace olvex::instance::modpack_update
