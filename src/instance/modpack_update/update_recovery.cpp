#include "instance/modpack_update/update_recovery.hpp"

#include <system_error>

namespace olvex::instance::modpack_update {

utils::Result<RecoveryOutcome, std::string> recover_interrupted_update(const std::filesystem::path& instance_dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(instance_dir / kUpdateJournalPath, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return RecoveryOutcome::Nothing;
  // Undoing from the update's backup is the update application's to do; until it lands the
  // journal and the backup stay exactly as they are.
  return utils::fail(std::string(kRecoveryNotBuilt));
}

}  // namespace olvex::instance::modpack_update
