#pragma once
// What the commit's journal records before any instance file moves: one op per change, from
// what stands in the instance now, and the meta files (the baseline, the instance's records,
// the version file and the workspace records) whose copies the backup keeps whole.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/journal_records.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

// A regular file (links followed) at the path and at its ".disabled" form decides
// `had_original` and `moves_disabled`; a path whose metadata cannot be read counts as absent.
// A toggle writes the form it ends in and prunes nothing; any other change writes the form it
// ends in when it has new content, and nothing when it deletes.
std::vector<JournalOp> commit_journal_ops(const std::filesystem::path& instance_dir,
                                          const std::vector<CommitChange>& changes);

// Instance-relative names, in the order they are backed up.
std::vector<std::string> commit_meta_files(std::string_view version_name, bool uses_components);

struct MetaBackup {
  std::vector<std::string> present;
  std::vector<std::string> absent;
  friend bool operator==(const MetaBackup&, const MetaBackup&) = default;
};

// Copies every name that is a regular file in the instance to "backup/meta/<name>" (whole or
// absent at every moment, the folders flushed) and lists it present; the others (missing, a
// folder, unreadable) are listed absent. A failure is a file fault naming the folder that
// could not be made or the file that could not be copied, with the instance folder as root.
utils::Result<MetaBackup, utils::IoError> backup_meta_files(const std::filesystem::path& instance_dir,
                                                            const std::vector<std::string>& names,
                                                            utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::apply
