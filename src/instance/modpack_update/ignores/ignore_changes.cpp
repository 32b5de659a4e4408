/*
 * Turns the stored ignore record into entries with their texts, and applies single changes to it.
 * Listing reads the base copy and the local file of each entry that is not whole and projects its
 * base regions onto the local lines through a fresh line diff. Adding and taking back follow one
 * path: load the record through apply_ignores, change that copy in memory, then write it whole.
 * Every Stale return comes before the write, so a refused change leaves the file as it was.
 * Nothing is cached between calls, and no lock is taken here around the read and the write.
 */
#include "instance/modpack_update/ignores/ignore_changes.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "instance/modpack_update/text/base_copies.hpp"
#include "instance/modpack_update/text/text_diff.hpp"
#include "instance/modpack_update/workspace/instance_file_hash.hpp"
#include "utils/ascii_case.hpp"
#include "utils/hex.hpp"

namespace olvex::instance::modpack_update {

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> slice(const Lines& lines, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t end = std::min<std::uint64_t>(to, lines.size());
  const std::uint64_t begin = std::min(from, end);
  return {lines.begin() + static_cast<std::ptrdiff_t>(begin), lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

// Line differences can be negative, and unsigned arithmetic would wrap them to huge values.
std::int64_t signed_of(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// A hashing failure reads as no file.
LocalFileState state_or_absent(const fs::path& instance_dir, const std::string& path) {
  auto state = hash_instance_file(instance_dir, path);
  return state ? *state : LocalFileState::absent();
}

// The pointer goes into `files` and is valid only as long as that vector is unchanged. Paths are
// compared byte for byte.
const BaselineFile* managed_baseline_file(const std::vector<BaselineFile>& files, const std::string& path) {
  for (const BaselineFile& file : files) {
    if (file.path == path && file.state != BaselineFileState::Dormant) return &file;
  }
  return nullptr;
}

IgnoreChangeResult write(const fs::path& instance_dir, const Ignores& ignores, utils::FileOps& ops) {
  auto written = write_ignores(instance_dir, ignores, ops);
  if (!written) return utils::fail(written.error().to_string());
  return IgnoreChange::Done;
}

}  // namespace

std::vector<IgnoreListRegion> region_views(const Lines& base_lines, const Lines& local_lines,
                                           const std::vector<Region>& regions) {
  // One diff serves all regions. The scans below take its edits to be in ascending order, so the
  // first and last match bound everything that meets the region.
  const std::vector<LineEdit> edits = line_edits(base_lines, local_lines);
  std::vector<IgnoreListRegion> views;
  views.reserve(regions.size());
  for (const Region& region : regions) {
    const std::uint64_t s = region.start;
    const std::uint64_t e = region.end;
    const LineEdit* first = nullptr;
    const LineEdit* last = nullptr;
    for (const LineEdit& edit : edits) {
      // Both comparisons include equality, so an edit that merely touches the region counts. That
      // is needed for insertions, whose old range is empty: one at [4, 4) belongs to region [4,
      // 4).
      if (s <= edit.old_end && edit.old_start <= e) {
        if (first == nullptr) first = &edit;
        last = &edit;
      }
    }
    std::int64_t local_start = 0;
    std::int64_t local_end = 0;
    if (first != nullptr) {
      // Base lines between the region's start and the first edit are unchanged, so the local start
      // moves back by as many; the end works likewise. Region [2, 4) with an edit from [3, 5) to
      // [3, 6): the start is 3 + 2 - 3 = 2 and the end 6 + 5 - 5 = 6, so local lines [2, 6).
      local_start = signed_of(first->new_start) + signed_of(std::min(first->old_start, s)) - signed_of(first->old_start);
      local_end = signed_of(last->new_end) + signed_of(std::max(e, last->old_end)) - signed_of(last->old_end);
    } else {
      std::int64_t shift = 0;
      for (const LineEdit& edit : edits) {
        // Only edits wholly before the region move it. An edit from [1, 3) to [1, 2) shifts by 1 -
        // 2 = -1, so region [5, 6) is found at local [4, 5).
        if (edit.old_end < s) {
          shift += (signed_of(edit.new_end) - signed_of(edit.new_start)) -
                   (signed_of(edit.old_end) - signed_of(edit.old_start));
        }
      }
      local_start = signed_of(s) + shift;
      local_end = signed_of(e) + shift;
    }
    // An edit that removed lines before the region can put its start before the first line.
    const auto clamp = [](std::int64_t value) { return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)); };
    views.push_back(IgnoreListRegion{s, e, slice(base_lines, s, e),
                                     slice(local_lines, clamp(local_start), clamp(local_end))});
  }
  return views;
}

std::vector<IgnoreListEntry> list_ignore_entries(const fs::path& instance_dir, const Ignores& current) {
  std::vector<IgnoreListEntry> out;
  out.reserve(current.files.size() + current.added.size());
  for (const auto& [path, entry] : current.files) {
    IgnoreListEntry listed{path, entry.base_sha1, entry.whole, {}, false};
    if (!entry.whole) {
      const LocalFileState state = state_or_absent(instance_dir, path);
      if (auto lines = load_base_and_local_lines(instance_dir, path, entry.base_sha1, state)) {
        listed.regions = region_views(lines->first, lines->second, entry.regions);
      } else {
        // Without both texts the regions are still listed, with empty lines, so each range stays
        // known and can be handed to unignore_local_change.
        for (const Region& region : entry.regions) listed.regions.push_back({region.start, region.end, {}, {}});
      }
    }
    out.push_back(std::move(listed));
  }
  // An added file has no base content, so its SHA-1 stays empty, and it counts as whole.
  for (const std::string& path : current.added) out.push_back(IgnoreListEntry{path, "", true, {}, true});
  return out;
}

IgnoreChangeResult ignore_local_change(const fs::path& instance_dir, const std::vector<BaselineFile>& baseline_files,
                                       const std::string& path, std::string_view baseline_sha1,
                                       std::optional<Region> range, utils::FileOps& ops) {
  // The SHA-1 names the base copy an ignored region is read against: only a real digest may.
  if (!utils::is_sha1_hex(baseline_sha1, utils::Sha1HexRule::strict_lower)) return IgnoreChange::Stale;
  const BaselineFile* file = managed_baseline_file(baseline_files, path);
  if (file == nullptr || file->sha1 != baseline_sha1) return IgnoreChange::Stale;
  // Entries that survive this validation carry the baseline's current SHA-1, which equals
  // `baseline_sha1` here. An entry found below therefore counts its regions in the same base text
  // as the new range.
  Ignores ignores = apply_ignores(instance_dir, baseline_files);
  if (!range) {
    // Replaces an entry with regions too, as the whole file includes them.
    ignores.files.insert_or_assign(path, IgnoreEntry{std::string(baseline_sha1), true, {}});
    return write(instance_dir, ignores, ops);
  }

  // Unlike in the listing, a hashing failure is reported here: treating the file as absent would
  // hide the cause behind Stale.
  auto state = hash_instance_file(instance_dir, path);
  if (!state) return utils::fail(state.error().to_string());
  // The entry may be created before the checks below because it exists only in this copy until
  // write is called.
  auto [at, added] = ignores.files.try_emplace(path, IgnoreEntry{std::string(baseline_sha1), false, {}});
  IgnoreEntry& entry = at->second;
  auto lines = load_base_and_local_lines(instance_dir, path, baseline_sha1, *state);
  if (!lines) return IgnoreChange::Stale;
  const std::vector<LineEdit> edits = line_edits(lines->first, lines->second);
  // The range must equal one edit of the diff as it is now. If the file changed since the caller
  // saw it and the edit grew from [3, 5) to [3, 6), the old range no longer matches.
  const bool matches = std::any_of(edits.begin(), edits.end(), [&](const LineEdit& edit) {
    return edit.old_start == range->start && edit.old_end == range->end;
  });
  if (!matches) return IgnoreChange::Stale;
  // A whole entry already covers the edit, so no region is added to it.
  if (!entry.whole) {
    entry.regions.push_back(*range);
    // Merging can change the stored range: [3, 5) added to [1, 3) is kept as [1, 5), and that is
    // the region to name when taking it back.
    entry.regions = normalize_regions(std::move(entry.regions));
  }
  return write(instance_dir, ignores, ops);
}

IgnoreChangeResult unignore_local_change(const fs::path& instance_dir, const std::vector<BaselineFile>& baseline_files,
                                         const std::string& path, std::optional<Region> range, utils::FileOps& ops) {
  Ignores ignores = apply_ignores(instance_dir, baseline_files);
  if (range) {
    const auto found = ignores.files.find(path);
    if (found == ignores.files.end()) return IgnoreChange::Stale;
    std::vector<Region>& regions = found->second.regions;
    // The range must equal a stored region; a part of one is not cut out. A whole entry has no
    // regions after validation, so a range on it is Stale.
    if (std::erase(regions, *range) == 0) return IgnoreChange::Stale;
    // The entry must be erased after its last use, since `regions` refers into it.
    if (regions.empty()) ignores.files.erase(found);
    return write(instance_dir, ignores, ops);
  }
  const std::string folded = utils::ascii_lower(path);
  // Both erasures run before the test, so one call clears the path from both collections, and
  // either one is enough for success.
  const std::size_t removed_added =
      std::erase_if(ignores.added, [&](const std::string& added) { return utils::ascii_lower(added) == folded; });
  const std::size_t removed_file = ignores.files.erase(path);
  if (removed_added == 0 && removed_file == 0) return IgnoreChange::Stale;
  return write(instance_dir, ignores, ops);
}

}  // namespace olvex::instance::modpack_update
