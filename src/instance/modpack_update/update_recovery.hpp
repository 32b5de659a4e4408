#pragma once
// Bringing back to a consistent state a modpack update that the launcher's end interrupted:
// the update's journal ".olvex-update/journal.json" in the instance folder decides whether it
// is undone from its backup or only cleaned up. The update application that writes journals
// has not landed, so no journal of its making can exist yet; one found anyway is left alone
// and reported, never guessed at.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/error_codes.hpp"
#include "utils/result.hpp"

namespace olvex::instance::modpack_update {

// The marker of an update that may have been interrupted, relative to the instance folder.
inline constexpr std::string_view kUpdateJournalPath = ".olvex-update/journal.json";

#define OLVEX_RECOVERY_OUTCOMES(X) X(Nothing) X(RolledBack) X(CleanedUp)
OLVEX_NAMED_ENUM(RecoveryOutcome, OLVEX_RECOVERY_OUTCOMES)

inline constexpr std::string_view kRecoveryNotBuilt = "modpack update recovery is not available in this build";

// Nothing without a journal; otherwise the outcome, or a failure's text. The caller holds the
// folder's update lock (update_lock.hpp) around the call.
utils::Result<RecoveryOutcome, std::string> recover_interrupted_update(const std::filesystem::path& instance_dir);

}  // namespace olvex::instance::modpack_update
