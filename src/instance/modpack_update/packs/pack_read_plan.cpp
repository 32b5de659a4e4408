/*
 * Turns wanted SHA-1s into read groups in three passes: look up each target's location, sort by
 * pack and offset, then walk the sorted list once, extending the last group or opening a new one.
 * The grouping test relies on that sort, since it compares an entry with just the first and last
 * of the current group. No targets give no groups.
 */
#include "instance/modpack_update/packs/pack_read_plan.hpp"

#include <algorithm>
#include <limits>

#include "instance/models/instance_error.hpp"

namespace olvex::instance::modpack_update::packs {

namespace {

// Clamps at the maximum instead of wrapping, so an absurd offset or size yields a huge span that
// fails the limit rather than a small one that passes.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t entry_end(const EntryLocation& location) noexcept {
  return saturating_add(location.data_offset, location.compressed_size);
}

// Both limits are inclusive: after an entry at offset 0 of 1,000 bytes, one at 66,536 leaves a gap
// of 65,536 and joins, one at 66,537 does not. Overlapping or repeated entries count as gap 0.
bool joins(const PlannedEntry& first, const PlannedEntry& previous, const PlannedEntry& next) noexcept {
  if (next.location.pack != first.location.pack) return false;
  const std::uint64_t previous_end = entry_end(previous.location);
  const std::uint64_t gap = next.location.data_offset > previous_end ? next.location.data_offset - previous_end : 0;
  if (gap > kMaxGroupGap) return false;
  // The subtraction cannot wrap, because within one pack the sort puts `first` at or before
  // `next`.
  const std::uint64_t span =
      saturating_add(next.location.data_offset - first.location.data_offset, next.location.compressed_size);
  return span <= kMaxGroupSpan;
}

}  // namespace

utils::Result<std::vector<PackReadGroup>, utils::OlvexError> plan_pack_reads(const Located& located,
                                                                            std::uint64_t generation,
                                                                            const std::vector<PackEntryTarget>& targets) {
  std::vector<PlannedEntry> planned;
  planned.reserve(targets.size());
  for (const PackEntryTarget& target : targets) {
    auto found = located.entries.find(target.sha1);
    if (found == located.entries.end()) return utils::fail(utils::OlvexError(InstanceError::ModpackUpdateRemoteInvalid));
    planned.push_back(PlannedEntry{target, found->second});
  }
  std::stable_sort(planned.begin(), planned.end(), [](const PlannedEntry& a, const PlannedEntry& b) {
    if (a.location.pack != b.location.pack) return a.location.pack < b.location.pack;
    return a.location.data_offset < b.location.data_offset;
  });
  std::vector<PackReadGroup> groups;
  for (PlannedEntry& entry : planned) {
    if (groups.empty() || !joins(groups.back().entries.front(), groups.back().entries.back(), entry)) {
      groups.push_back(PackReadGroup{{}, generation});
    }
    groups.back().entries.push_back(std::move(entry));
  }
  return groups;
}

}  // namespace olvex::instance::modpack_update::packs
