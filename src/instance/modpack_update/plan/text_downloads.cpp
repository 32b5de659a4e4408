/*
 * Filters a plan's changes and automatic merges down to the updates whose text can be shown, and
 * looks up the download entry of each by path.
 */
#include "instance/modpack_update/plan/text_downloads.hpp"

#include "instance/modpack_update/text/text_class.hpp"

namespace olvex::instance::modpack_update {

bool wants_remote_text(const FileChange& change) {
  if (change.kind != ChangeKind::Update || change.restored) return false;
  // Passing size 0 leaves the decision here to the name; the sizes themselves are held against the
  // limit below.
  if (text_file_class(change.path, 0)) return false;
  if (!change.remote || change.remote->size > kTextSizeLimit) return false;
  // An unknown local size passes, while an unknown remote side has already been turned down above.
  return !change.local_size || *change.local_size <= kTextSizeLimit;
}

std::vector<tasks::DownloadParam> planned_files_to_download_params(
    const std::vector<FileChange>& changes, const std::vector<FileChange>& auto_merged,
    const std::map<std::string, tasks::DownloadParam>& sources) {
  std::vector<tasks::DownloadParam> out;
  for (const auto* list : {&changes, &auto_merged}) {
    for (const FileChange& change : *list) {
      if (!wants_remote_text(change)) continue;
      if (const auto found = sources.find(change.path); found != sources.end()) out.push_back(found->second);
    }
  }
  return out;
}

}  // namespace olvex::instance::modpack_update
