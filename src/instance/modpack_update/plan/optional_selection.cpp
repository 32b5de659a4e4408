/*
 * Adjusts a release's file list to the optional files the player wants. optional_selection first
 * works out the selection from record and disk, then has apply_optional_selection change the list
 * in place, and finally resets the lookup built over it.
 */
#include "instance/modpack_update/plan/optional_selection.hpp"

#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "instance/modpack_update/plan/command_utils.hpp"
#include "instance/modpack_update/sources/remote_lookup.hpp"

namespace olvex::instance::modpack_update {

void apply_optional_selection(StoredRemoteModpack& remote, const std::set<std::string>& selected) {
  if (remote.optional.empty()) return;
  // Stores positions in remote.files, which hold because nothing is removed until the loop over
  // the entries is done. Two downloads with the same path key leave the later one.
  std::unordered_map<std::string, std::size_t> downloads;
  for (std::size_t i = 0; i < remote.files.size(); ++i) {
    if (std::holds_alternative<StoredFileSource::Download>(remote.files[i].source.value)) {
      downloads.insert_or_assign(lowercase_path_key(remote.files[i].path), i);
    }
  }
  // Collects positions first; erasing at once would shift the ones stored in downloads.
  std::unordered_set<std::size_t> dropped;
  for (const OptionalFile& entry : remote.optional) {
    if (selected.contains(entry.key)) continue;
    const auto found = downloads.find(lowercase_path_key(entry.path));
    if (found == downloads.end()) continue;
    StoredRemoteFile& file = remote.files[found->second];
    if (file.path.starts_with("mods/")) {
      file.disabled = true;
    } else {
      dropped.insert(found->second);
    }
  }
  if (dropped.empty()) return;
  std::vector<StoredRemoteFile> kept;
  kept.reserve(remote.files.size() - dropped.size());
  for (std::size_t i = 0; i < remote.files.size(); ++i) {
    if (!dropped.contains(i)) kept.push_back(std::move(remote.files[i]));
  }
  remote.files = std::move(kept);
}

OptionalSelection optional_selection(StoredRemoteModpack& remote, const std::filesystem::path& instance_dir,
                                     const std::vector<BaselineFile>& baseline_files,
                                     const std::vector<std::string>& choice, sources::RemoteLookup* lookup) {
  OptionalSelection selection = read_optional_record(instance_dir, baseline_files, choice, remote.optional);
  // Without optional entries the file list is untouched, so the lookup stays valid and is not
  // reset.
  if (remote.optional.empty()) return selection;
  apply_optional_selection(remote, selection.selected);
  if (lookup != nullptr) lookup->reset();
  return selection;
}

}  // namespace olvex::instance::modpack_update
