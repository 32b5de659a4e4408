/*
 * Picks the target files whose new text a diff can show, by looking up each change of the plan in
 * a path index, and passes the archive on only if one of them is read from it.
 */
#include "instance/modpack_update/plan/diff_sources.hpp"

#include <map>
#include <string>
#include <variant>

#include "instance/modpack_update/plan/text_downloads.hpp"

namespace olvex::instance::modpack_update {

DiffSources collect_diff_sources(const UpdatePlan& plan, const std::vector<StoredRemoteFile>& target_files,
                                 std::optional<RangeArchive> range) {
  // Holds pointers into target_files, which outlives the map; the files are copied only once a
  // change matches.
  std::map<std::string, const StoredRemoteFile*, std::less<>> by_path;
  for (const StoredRemoteFile& file : target_files) by_path[file.path] = &file;

  DiffSources sources;
  bool listed = false;
  for (const auto* list : {&plan.changes, &plan.auto_merged}) {
    for (const FileChange& change : *list) {
      if (!wants_remote_text(change)) continue;
      const auto found = by_path.find(change.path);
      if (found == by_path.end()) continue;
      sources.files.push_back(*found->second);
      listed = listed || std::holds_alternative<StoredFileSource::Listed>(found->second->source.value);
    }
  }
  if (listed) sources.range = std::move(range);
  return sources;
}

}  // namespace olvex::instance::modpack_update
