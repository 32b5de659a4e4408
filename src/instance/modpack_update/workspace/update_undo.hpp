#pragma once
// Putting an instance back to the state a journal recorded, from a backup folder ("backup" of
// the workspace after an interrupted or failed commit, "last-backup" for a rollback). The
// journal is checked whole before anything changes; then its ops are undone last first, the
// meta files restored, and the folders the commit pruned made again. Undoing twice is
// harmless: an op whose backup copy is gone has been restored already.

#include <filesystem>
#include <string_view>

#include "instance/modpack_update/log_targets.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// A relative, "/"-separated path of plain names that does not reach into ".olvex-update".
bool is_safe_journal_path(std::string_view path);

// The check the undo runs first: every op path, pruned folder and meta file name of the
// journal, in that order; the first refused one is logged and answered as the invalid-data
// error "unsafe {} in the update journal" ("path", "pruned directory", "meta file name"). Meta
// names are plain file names of the instance folder, or ".olvex-update/" and one of
// "ignores.json", "release.json", "optional.json".
utils::Result<void, utils::IoError> check_journal_paths(const Journal& journal);

// An invalid-data error "unsafe {} in the update journal" for a refused journal (nothing
// touched); a file fault (root: the instance folder) for a failed step. Neither the journal
// file nor the backup folder is removed.
utils::Result<void, utils::IoError> undo_update_journal(const std::filesystem::path& instance_dir,
                                                        const std::filesystem::path& backup,
                                                        const Journal& journal,
                                                        utils::FileOps& ops = utils::system_file_ops());

// The undo of a failed commit, from the workspace's "backup".
utils::Result<void, utils::IoError> undo_failed_commit(const std::filesystem::path& instance_dir,
                                                       const Journal& journal,
                                                       utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
