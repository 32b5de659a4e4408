#pragma once
// Bringing back to a consistent state a modpack update that the launcher's end interrupted, and
// taking back the last committed one. The journal ".olvex-update/journal.json" decides: an
// update still "committing" is undone from "backup", a "committed" one only cleaned up (its
// backup becomes "last-backup"). A rollback runs the same road: it turns "last-backup" back
// into "backup", journals it "committing" and recovers, so a rollback stopped at any point is
// finished by the next recovery.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error_codes.hpp"
#include "utils/file_ops.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::modpack_update {

class InstanceJobRegistration;

// The marker of an update that may have been interrupted, relative to the instance folder.
inline constexpr std::string_view kUpdateJournalPath = ".olvex-update/journal.json";
// The marker of a rollback that stopped between giving "last-backup" back as "backup" and
// journaling it: "backup" holds the journal of the update to take back and the workspace holds
// no journal. Nothing else leaves a journal inside "backup".
inline constexpr std::string_view kPendingRollbackJournalPath = ".olvex-update/backup/journal.json";

#define OLVEX_RECOVERY_OUTCOMES(X) X(Nothing) X(RolledBack) X(CleanedUp)
OLVEX_NAMED_ENUM(RecoveryOutcome, OLVEX_RECOVERY_OUTCOMES)

// Nothing without a journal; RolledBack after undoing a committing journal (or finishing a
// stopped rollback); CleanedUp for a committed one; or a failure's text, with the journal and
// the backup left for the next try. The caller holds the folder's update lock
// (update_lock.hpp) around the call.
utils::Result<RecoveryOutcome, std::string> recover_interrupted_update(
    const std::filesystem::path& instance_dir, utils::FileOps& ops = utils::system_file_ops());

// The work of the recover command, on the blocking pool: the update lock, the running-game
// check, the recovery. The job registration handed over is dropped on every path.
utils::Result<RecoveryOutcome, std::string> run_update_recovery(const shell::AppHandle& app,
                                                                const std::filesystem::path& instance_dir,
                                                                const std::string& instance_id,
                                                                modpack_update::InstanceJobRegistration job,
                                                                utils::FileOps& ops = utils::system_file_ops());

// The work of the rollback command, on the blocking pool, holding the update lock throughout:
// the running-game check, the recovery, then the update recorded in "last-backup" undone. False
// when there is nothing to take back ("last-backup/journal.json" missing). A journal the undo
// would refuse is refused before anything moves.
utils::Result<bool, std::string> rollback_last_update(const shell::AppHandle& app,
                                                      const std::filesystem::path& instance_dir,
                                                      const std::string& instance_id,
                                                      utils::FileOps& ops = utils::system_file_ops());

}  // namespace olvex::instance::modpack_update
