/*
 * Looks at the instance folder and describes what a commit is about to change: what stands at each
 * path and what will be written there, which folders are still missing, and copies of the metadata
 * files. commit_created_dirs works on the ops commit_journal_ops makes, and backup_meta_files
 * takes names relative to the instance folder, the form commit_meta_files gives. The answers
 * reflect the disk at the moment of the call, so they have to be taken before the commit moves or
 * writes anything.
 */
#include "instance/modpack_update/apply/commit_journal.hpp"


#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "instance/helpers/modpack/multimc_snapshot.hpp"
#include "instance/models/instance_config.hpp"
#include "instance/modpack_update/apply/touched_folders.hpp"
#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/release/release_record.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_kind.hpp"
#include "utils/file_tree_ops.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

bool is_plain_file(const fs::path& path) { return utils::regular_file_at(path); }

}  // namespace

std::vector<JournalOp> commit_journal_ops(const fs::path& instance_dir, const std::vector<CommitChange>& changes) {
  std::vector<JournalOp> ops;
  ops.reserve(changes.size());
  // Only its handles: nothing is made or flushed here.
  TouchedFolders folders(instance_dir, utils::system_file_ops());
  // The changes come in path order, so a folder's files come together: its path is made once
  // for them, not twice per file with every component parsed again.
  std::string_view folder_relative;
  // Matches the empty folder_relative, so files directly in the instance folder need no new path.
  // For "mods/a.jar" the folder becomes instance_dir/mods and the name "a.jar".
  fs::path folder = instance_dir;
  for (const auto& change : changes) {
    JournalOp op;
    op.path = change.path;
    const std::size_t slash = change.path.rfind('/');
    const std::string_view relative =
        slash == std::string::npos ? std::string_view() : std::string_view(change.path).substr(0, slash);
    if (relative != folder_relative) {
      // A view into change.path, valid across iterations because `changes` outlives the loop.
      // Changes out of path order would still give right ops, only with more paths built.
      folder_relative = relative;
      folder = relative.empty() ? instance_dir : instance_dir / relative;
    }
    const std::string name = change.path.substr(slash == std::string::npos ? 0 : slash + 1);
    op.had_original = folders.regular_file(folder, name);
    op.moves_disabled = folders.regular_file(folder, name + ".disabled");
    // A deletion has none of the three, so both write flags end up false; otherwise exactly one is
    // true, chosen by `disabled`.
    const bool writes = change.toggle || change.remote.has_value() || change.merged;
    op.writes_enabled = writes && !change.disabled;
    op.writes_disabled = writes && change.disabled;
    // A toggle leaves the file in its folder under the other name, so it has no folder to empty.
    if (!change.toggle) op.pruned_dirs = change.prune_dirs;
    ops.push_back(std::move(op));
  }
  return ops;
}

std::vector<std::string> commit_created_dirs(const fs::path& instance_dir, const std::vector<JournalOp>& ops) {
  // A folder already seen, missing or not, had its ancestors looked at then: each is looked up
  // once, not once per file in it.
  std::set<std::string> seen;
  std::set<std::string> present;
  std::vector<std::string> dirs;
  for (const auto& op : ops) {
    // Ops that write nothing need no folder. commit_journal_ops always sets writes_enabled; for an
    // op without it, a file that was not there before counts as written.
    if (!op.writes_enabled.value_or(!op.had_original) && !op.writes_disabled) continue;
    // Climbs from the file's folder towards the instance folder. For "config/a/b/x.json" with only
    // "config" on disk, it lists "config/a/b" and "config/a", then stops at "config".
    for (fs::path dir = fs::path(op.path).parent_path(); !dir.empty(); dir = dir.parent_path()) {
      std::string key = dir.generic_string();
      if (seen.contains(key) || present.contains(key)) break;
      std::error_code ec;
      // Links are not followed, so a dangling link counts as present. So does a folder whose
      // lookup fails for a reason other than absence, which keeps it off the list.
      if (fs::symlink_status(instance_dir / dir, ec).type() != fs::file_type::not_found) {
        present.insert(std::move(key));
        break;
      }
      seen.insert(key);
      dirs.push_back(std::move(key));
    }
  }
  // Deepest first by number of slashes, so a folder comes before its parent: "config/a/b" (2)
  // before "config/a" (1). That is the order in which emptied folders can be removed.
  std::stable_sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return dirs;
}

std::vector<std::string> commit_meta_files(std::string_view version_name, bool uses_components) {
  const std::string workspace(kUpdateFolderName);
  std::vector<std::string> names = {
      std::string(kModpackBaselineFileName),
      std::string(kInstanceConfigFileName),
      std::string(version_name) + ".json",
      workspace + "/ignores.json",
      workspace + "/release.json",
      workspace + "/optional.json",
  };
  if (uses_components) {
    names.push_back(std::string(version_name) + ".jar");
    names.emplace_back(helpers::modpack::kMultiMcComponentsFileName);
    names.emplace_back(helpers::modpack::kMultiMcProfileFileName);
  }
  return names;
}

utils::Result<MetaBackup, utils::IoError> backup_meta_files(const fs::path& instance_dir,
                                                            const std::vector<std::string>& names,
                                                            utils::FileOps& ops) {
  const fs::path meta = backup_dir(instance_dir) / kBackupMetaDirName;
  TouchedFolders folders(instance_dir, ops);
  OLVEX_CHECK(folders.make(meta));
  MetaBackup backup;
  for (const auto& name : names) {
    const fs::path file = instance_dir / name;
    if (!is_plain_file(file)) {
      // Recorded rather than skipped, so the result tells a file that was missing from one that
      // was copied.
      backup.absent.push_back(name);
      continue;
    }
    const fs::path copy = meta / name;
    // Some names carry a subfolder, such as the workspace's "ignores.json", which has to exist
    // under the backup folder too.
    OLVEX_CHECK(folders.make(copy.parent_path()));
    // Each copy is flushed; their folder once for all of them, below.
    if (auto copied = utils::copy_file_replacing(file, copy, ops, false); !copied) {
      return utils::fail(utils::wrap_file_fault(std::move(copied).error(), file, instance_dir));
    }
    folders.touch(copy.parent_path());
    backup.present.push_back(name);
  }
  // The record is returned only after this flush succeeds; on an earlier failure the copies
  // already made stay.
  OLVEX_CHECK(folders.flush());
  return backup;
}

}  // namespace olvex::instance::modpack_update::apply
