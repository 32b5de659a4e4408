#pragma once
// The ignore record as the pages show and change it: the listed entries with the lines each
// ignored region covers on both sides now, and the three changes (ignore a file's local change
// whole or one edit of it, take an ignore back). Each change reads the record validated against
// the baseline, so the write that follows also drops entries that no longer hold. Blocking
// file work.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/ignore_records.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// Stale: the caller's view no longer matches the instance, and nothing was written.
enum class IgnoreChange { Done, Stale };
using IgnoreChangeResult = utils::Result<IgnoreChange, std::string>;

// The file entries in path order, then the added paths as added entries.
std::vector<IgnoreListEntry> list_ignore_entries(const std::filesystem::path& instance_dir, const Ignores& current);

// What each region [S, E) of the base covers in the base and in the local lines: an edit that
// overlaps or touches the region widens its local side to the edit's; a region between edits
// is shifted by the lines the edits before it added or removed.
std::vector<IgnoreListRegion> region_views(const std::vector<std::string>& base_lines,
                                           const std::vector<std::string>& local_lines,
                                           const std::vector<Region>& regions);

// Without a range the whole file's change; with one, the edit of the base-to-local diff whose
// base range is exactly the range. Stale when `path` is no longer a managed baseline file with
// `baseline_sha1` (which must be a SHA-1 in lower-case hex), when either text is gone or not
// text, or when no edit has that range.
IgnoreChangeResult ignore_local_change(const std::filesystem::path& instance_dir,
                                       const std::vector<BaselineFile>& baseline_files, const std::string& path,
                                       std::string_view baseline_sha1, std::optional<Region> range,
                                       utils::FileOps& ops = utils::system_file_ops());

// With a range, that region of the file's entry (the entry goes with its last region); without
// one, the file's entry (spelt exactly) and every added path equal to `path` ignoring ASCII case.
// Stale when there is nothing to take back.
IgnoreChangeResult unignore_local_change(const std::filesystem::path& instance_dir,
                                         const std::vector<BaselineFile>& baseline_files, const std::string& path,
                                         std::optional<Region> range, utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
