/*
 * Turns a prepared update and the conflict answers into one sorted list of file operations.
 * Planned changes and auto-merged files are translated by their kind, conflicts by their answer.
 * merge_config_text may set answers to take-remote, so the list depends on whether it has already
 * run on the same map.
 */
#include "instance/modpack_update/plan/file_choices.hpp"

#include <algorithm>

namespace olvex::instance::modpack_update {

namespace {

ConflictResolution resolution_of(const ResolutionMap& resolutions, const std::string& key) {
  const auto found = resolutions.find(key);
  return found == resolutions.end() ? ConflictResolution::TakeRemote : found->second;
}

void add_change_choices(const PreparedUpdate& prepared, const std::vector<FileChange>& changes,
                        std::vector<FileChoice>& out) {
  for (const FileChange& change : changes) {
    FileChoice choice;
    choice.path = change.path;
    switch (change.kind) {
      case ChangeKind::Retire:
        continue;
      case ChangeKind::Add:
      case ChangeKind::Update: {
        choice.content = change.remote;
        // A path without an entry in target_disabled is installed enabled.
        const auto flag = prepared.target_disabled.find(change.path);
        choice.disabled = flag != prepared.target_disabled.end() && flag->second;
        break;
      }
      case ChangeKind::Delete: {
        const auto list = prepared.deletion_lists.find(change.path);
        if (list != prepared.deletion_lists.end()) choice.deletion_list = list->second;
        break;
      }
      // Content stays empty here as it does for a deletion; toggle_only is what tells the two
      // apart.
      case ChangeKind::Disable:
      case ChangeKind::Enable:
        choice.disabled = change.kind == ChangeKind::Disable;
        choice.toggle_only = true;
        break;
    }
    out.push_back(std::move(choice));
  }
}

}  // namespace

ConflictResolution resolution_for_hunk(const ResolutionMap& resolutions, const std::string& path, std::size_t hunk) {
  return resolution_of(resolutions, path + "#" + std::to_string(hunk));
}

std::vector<FileChoice> plan_file_choices(const PreparedUpdate& prepared, const ResolutionMap& resolutions) {
  std::vector<FileChoice> out;
  add_change_choices(prepared, prepared.plan.changes, out);
  add_change_choices(prepared, prepared.plan.auto_merged, out);
  for (const Conflict& conflict : prepared.plan.conflicts) {
    FileChoice choice;
    choice.path = conflict.path;
    // A file merged region by region lands here once merge_config_text has set its answer, so its
    // choice names the remote content and merged stays false.
    if (resolution_of(resolutions, conflict.path) == ConflictResolution::TakeRemote) {
      choice.content = conflict.remote;
      choice.disabled = conflict.remote_disabled.value_or(false);
    } else if (prepared.merge_texts.contains(conflict.path)) {
      choice.content = conflict.remote;
      choice.merged = true;
      // The release's switch comes first, then the player's, then enabled: no remote value and a
      // local value of true leave the file disabled.
      choice.disabled = conflict.remote_disabled.value_or(conflict.local_disabled.value_or(false));
    } else if (conflict.local && conflict.remote && conflict.remote_disabled &&
               conflict.local_disabled != conflict.remote_disabled) {
      // Keeping the local content still follows the release's switch for the file.
      choice.toggle_only = true;
      choice.disabled = *conflict.remote_disabled;
    } else {
      // Local content is kept and no switch has to follow the release, so the conflict yields no
      // operation.
      continue;
    }
    out.push_back(std::move(choice));
  }
  std::stable_sort(out.begin(), out.end(), [](const FileChoice& a, const FileChoice& b) { return a.path < b.path; });
  return out;
}

}  // namespace olvex::instance::modpack_update
