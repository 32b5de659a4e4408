#pragma once
// Three-way line merge: the player's local text and the release's text, both against the base
// that the previous update installed. A change only one side made, or both made identically,
// is taken; the other regions come back as conflicts and keep their base lines in the merge.

#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/text/text_diff.hpp"

namespace olvex::instance::modpack_update {

// A stretch of the base touched by changes of either side; changes that touch (one starts
// where another ends) share a region.
struct MergeRegion {
  std::vector<LineChange> local_changes;
  std::vector<LineChange> remote_changes;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const MergeRegion&, const MergeRegion&) = default;
};

std::vector<MergeRegion> merge3_lines(const std::vector<std::string>& base, const std::vector<std::string>& local,
                                      const std::vector<std::string>& remote);

// The base with every change applied; the changes are sorted and disjoint.
std::vector<std::string> assemble_merge(const std::vector<std::string>& base, const std::vector<LineChange>& changes);

struct MergeResult {
  std::vector<std::string> lines;
  // In base order; the position is the conflict's index.
  std::vector<MergeConflict> conflicts;
  friend bool operator==(const MergeResult&, const MergeResult&) = default;
};

MergeResult merge_lines(const std::vector<std::string>& base, const std::vector<std::string>& local,
                        const std::vector<std::string>& remote);

}  // namespace olvex::instance::modpack_update
