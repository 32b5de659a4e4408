// The codec of the apply job's outcome: what a successful update installed, as the update's
// finished event carries it.
#include "instance/modpack_update/jobs/apply_job.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

OLVEX_RECORD_DEFINE(UpdateOutcome, "UpdateOutcome", Lenient, field("versionId", &UpdateOutcome::version_id, Required),
                    field("loaderInstallPending", &UpdateOutcome::loader_install_pending, Required));

}  // namespace olvex::instance::modpack_update
