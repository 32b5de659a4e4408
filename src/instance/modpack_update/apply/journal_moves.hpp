#pragma once
// The move step of a commit, run once the journal says "committing": every file the journal
// says stood in the instance goes into the workspace's "backup/files" under its own relative
// path (its ".disabled" form too), the staged files go into place (a folder the journal names
// as made, whose staged folder holds just its new files, in one rename), a file that only changes
// between its enabled and disabled form is copied into the backup and renamed in place, and
// the folders the changes name are removed once empty. Before it answers, every folder a
// rename touched is flushed, so a journal marked "committed" afterwards never outlives the
// moves it describes.

#include <filesystem>
#include <string_view>
#include <vector>

#include "instance/modpack_update/apply/apply_host.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "utils/file_ops.hpp"
#include "utils/io_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update::apply {

inline constexpr std::string_view kMovesJournalMismatch = "the update journal does not match the file moves";

// The change's new content is in "staging": it has an expected remote file or a merged text.
bool change_writes_staged_file(const CommitChange& change) noexcept;

// The changes paired in order with the journal's ops (the journal the commit wrote for exactly
// these changes). A journal whose ops are not the changes' paths in the same order and number
// is refused before anything moves (invalid data, kMovesJournalMismatch). The first failing
// folder creation, copy or rename ends the step: a file fault naming the folder, or the source
// of the copy or rename, with the instance folder as root; the pairs before it stay done for
// the undo. Emptied folders are removed only after every pair succeeded, and never fail the
// step.
utils::Result<void, utils::IoError> apply_journal_moves(const std::filesystem::path& instance_dir,
                                                        const std::vector<CommitChange>& changes,
                                                        const Journal& journal,
                                                        utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update::apply
