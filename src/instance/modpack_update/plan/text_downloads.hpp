#pragma once
// The remote texts an update check fetches to preview the merge of changed configuration files.

#include <map>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "tasks/download_payload.hpp"

namespace olvex::instance::modpack_update {

// An update (not restored) of a mergeable text file by its name whose remote side and local side
// (when known) are at most 2 MiB: a file whose new text the update screen can show.
bool wants_remote_text(const FileChange& change);

// For every update (not restored) of a mergeable text file whose remote side and local side
// (when known) are at most 2 MiB, in the order of `changes` then `auto_merged`: a copy of its
// entry in the download-source table; paths the table lacks are skipped.
std::vector<tasks::DownloadParam> planned_files_to_download_params(
    const std::vector<FileChange>& changes, const std::vector<FileChange>& auto_merged,
    const std::map<std::string, tasks::DownloadParam>& sources);

}  // namespace olvex::instance::modpack_update
