#pragma once
// An instance's drift from the modpack it follows, as the pages see it: the count of changes
// that matter (the update check's `localChanges`) and the full list with hunks (the change
// detail page). Both run one computation over a walk of the instance, the text comparison of
// the managed files and the change scan, with the ignore record as it applies at the moment.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/modpack_update/changes/change_detail.hpp"
#include "instance/modpack_update/changes/change_scan.hpp"
#include "instance/modpack_update/ignores/ignores.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

struct ChangeListSummary {
  // Records whose counted flag is set.
  std::uint64_t counted = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ChangeListSummary&, const ChangeListSummary&) = default;
};

// What a walk of the instance gives the change computation.
struct WalkedFiles {
  // Relative "/"-separated paths in byte order.
  std::vector<std::string> files;
  // The entries a new publish leaves out by default, each a path and "file" or "dir".
  std::vector<KindEntry> excluded;
};

enum class WalkScope { ContentFolders, Whole };

// ContentFolders walks "mods", "resourcepacks" and "shaderpacks" only. The instance's own name
// is its folder's. "FILE_NOT_FOUND_ERROR" when the instance folder cannot be looked at.
// Blocking.
utils::Result<WalkedFiles, std::string> walk_for_changes(const std::filesystem::path& instance_dir, WalkScope scope);

// The validated ignore record whose added set keeps only paths that no release file has
// (compared lower-cased) and that name a regular file in either form, sorted. Reads one small
// file and file metadata.
Ignores current_ignores(const std::filesystem::path& instance_dir, const std::vector<BaselineFile>& baseline_files,
                        const std::vector<ReleaseFile>& release_files);

struct ChangeDetailInputs {
  std::filesystem::path instance_dir;
  WalkedFiles walked;
  ModpackBaseline baseline;
  Release release;
  Ignores ignores;
};

// The change records in the scan's order; with `detail` the files carry sizes and text hunks.
// The text stage and the scan run on the blocking pool; their failures are their texts.
boost::asio::awaitable<utils::Result<std::vector<ChangeDetail>, std::string>> compute_change_detail(
    ChangeDetailInputs inputs, bool detail);

// The count the update check reports: the release record as read (or derived from the
// baseline), the content folders walked, no hunks.
boost::asio::awaitable<utils::Result<ChangeListSummary, std::string>> build_change_list(
    std::filesystem::path instance_dir, ModpackBaseline baseline);

}  // namespace olvex::instance::modpack_update
