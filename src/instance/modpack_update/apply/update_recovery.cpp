/*
 * Decides from the journal on disk whether an interrupted update is undone or only tidied up, and
 * takes back the last committed update along the same path. A failed step returns its text before
 * the workspace is cleaned, so a later call can try again. The rollback arranges folder and
 * journal to look like an update stopped halfway, then leaves the undo to the recovery. The two
 * functions that take an app handle acquire the update lock themselves; the bare recovery relies
 * on its caller for it.
 */
#include "instance/modpack_update/apply/update_recovery.hpp"

#include <system_error>
#include <utility>

#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/workspace/instance_jobs.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/update_undo.hpp"
#include "instance/modpack_update/workspace/update_workspace.hpp"
#include "utils/file_fault.hpp"
#include "utils/file_tree_ops.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

std::string text_of(const utils::IoError& error) { return error.to_string(); }

// Syncs the folder itself, so that a rename inside it is on disk before the caller goes on to
// write a journal that relies on it.
utils::Result<void, std::string> flush_folder(const fs::path& folder, const fs::path& instance_dir,
                                              utils::FileOps& ops) {
  if (auto synced = utils::sync_folder(folder, ops); !synced) {
    return utils::fail(text_of(utils::wrap_file_fault(std::move(synced).error(), folder, instance_dir)));
  }
  return utils::ok;
}

// The journal to act on: the workspace's, or the one a stopped rollback left inside "backup",
// journaled now as the rollback would have done.
utils::Result<std::optional<Journal>, std::string> pending_journal(const fs::path& instance_dir, utils::FileOps& ops) {
  auto journal = read_update_journal(instance_dir);
  if (!journal) return utils::fail(text_of(journal.error()));
  if (*journal) return std::move(*journal);
  // Looked at only when the workspace has no journal; a journal there always takes precedence.
  auto rollback = read_journal_file(instance_dir / kPendingRollbackJournalPath, instance_dir);
  if (!rollback) return utils::fail(text_of(rollback.error()));
  if (!*rollback) return std::optional<Journal>();
  Journal committing = std::move(**rollback);
  // Overwritten whatever it was: a journal still marked Committed would take the clean-up branch
  // of the recovery, and the rollback would be lost.
  committing.state = JournalState::Committing;
  if (auto written = write_update_journal(instance_dir, committing, ops); !written) {
    return utils::fail(text_of(written.error()));
  }
  return std::optional<Journal>(std::move(committing));
}

}  // namespace

utils::Result<RecoveryOutcome, std::string> recover_interrupted_update(const fs::path& instance_dir,
                                                                       utils::FileOps& ops) {
  auto journal = pending_journal(instance_dir, ops);
  if (!journal) return utils::fail(std::move(journal).error());
  if (!*journal) return RecoveryOutcome::Nothing;
  // The new files stand, so nothing is undone. The flag is true here because the backup is kept
  // for a later rollback; after an undo it is spent, and false is passed.
  if ((*journal)->state == JournalState::Committed) {
    clean_update_workspace(instance_dir, true, ops);
    return RecoveryOutcome::CleanedUp;
  }
  // Must come before the cleaning, which would take away the backup that the undo reads. On
  // failure both journal and backup stay in place.
  if (auto undone = undo_update_journal(instance_dir, backup_dir(instance_dir), **journal, ops); !undone) {
    return utils::fail(text_of(undone.error()));
  }
  clean_update_workspace(instance_dir, false, ops);
  return RecoveryOutcome::RolledBack;
}

utils::Result<RecoveryOutcome, std::string> run_update_recovery(const shell::AppHandle& app,
                                                                const fs::path& instance_dir,
                                                                const std::string& instance_id,
                                                                modpack_update::InstanceJobRegistration job,
                                                                utils::FileOps& ops) {
  // Dropped on every path, after the lock when one was taken.
  const modpack_update::InstanceJobRegistration registration = std::move(job);
  auto lock = lock_instance_for_update(instance_dir);
  if (!lock) return utils::fail(std::move(lock).error());
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    return utils::fail(std::move(running).error().message);
  }
  return recover_interrupted_update(instance_dir, ops);
}

utils::Result<bool, std::string> rollback_last_update(const shell::AppHandle& app, const fs::path& instance_dir,
                                                      const std::string& instance_id, utils::FileOps& ops) {
  auto lock = lock_instance_for_update(instance_dir);
  if (!lock) return utils::fail(std::move(lock).error());
  if (auto running = ensure_instance_not_running(app, instance_id); !running) {
    return utils::fail(std::move(running).error().message);
  }
  // Settled before "last-backup" is read, since cleaning up a committed update can put a newer
  // backup there.
  if (auto recovered = recover_interrupted_update(instance_dir, ops); !recovered) {
    return utils::fail(std::move(recovered).error());
  }
  const fs::path last = last_backup_dir(instance_dir);
  auto recorded = read_journal_file(last / kJournalFileName, instance_dir);
  if (!recorded) return utils::fail(text_of(recorded.error()));
  if (!*recorded) return false;
  if (auto checked = check_journal_paths(**recorded); !checked) return utils::fail(text_of(checked.error()));
  // A journal the recovery could not clear away would be overwritten below.
  if (auto journal = read_update_journal(instance_dir); !journal || *journal) {
    return utils::fail(journal ? std::string("an interrupted modpack update is still recorded in ") +
                                     journal_path(instance_dir).string()
                               : text_of(journal.error()));
  }

  const fs::path backup = backup_dir(instance_dir);
  // Clears the name for the rename below; a leftover backup has no journal in the workspace that
  // still needs it.
  if (auto cleared = utils::remove_tree(backup, ops); !cleared) {
    return utils::fail(text_of(utils::wrap_file_fault(std::move(cleared).error(), backup, instance_dir)));
  }
  if (auto moved = ops.rename(last, backup); !moved) {
    return utils::fail(text_of(utils::wrap_file_fault(std::move(moved).error(), last, instance_dir)));
  }
  // The move has to be durable before the journal is written, or a crash could leave a committing
  // journal without its backup.
  if (auto flushed = flush_folder(backup.parent_path(), instance_dir, ops); !flushed) {
    return utils::fail(std::move(flushed).error());
  }
  Journal committing = std::move(**recorded);
  // Makes the recovery below undo the recorded update instead of cleaning up after it.
  committing.state = JournalState::Committing;
  if (auto written = write_update_journal(instance_dir, committing, ops); !written) {
    // Given back when no journal reached the workspace; otherwise, and when even that fails,
    // the next recovery finishes the rollback.
    std::error_code ec;
    // Only a definite not_found moves the backup back. A status that could not be read has another
    // type, and the folder then stays where a journal would expect it.
    if (fs::symlink_status(journal_path(instance_dir), ec).type() == fs::file_type::not_found) {
      (void)ops.rename(backup, last);
    }
    return utils::fail(text_of(written.error()));
  }
  auto outcome = recover_interrupted_update(instance_dir, ops);
  if (!outcome) return utils::fail(std::move(outcome).error());
  return *outcome == RecoveryOutcome::RolledBack;
}

}  // namespace olvex::instance::modpack_update
