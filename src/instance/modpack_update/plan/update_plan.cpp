/*
 * Maps the update plan and its diff sources to the JSON keys they are stored under, and writes the
 * component changes as a single field for a caller that builds its own object.
 */
#include "instance/modpack_update/plan/update_plan.hpp"

#include "utils/codec/record.hpp"

namespace olvex::instance::modpack_update {

// The keys are the stored format, so renaming one breaks the match with plans already written. A
// member added to the struct needs an entry here too, or it is lost on writing and the plan read
// back may no longer equal the one written.
OLVEX_RECORD_DEFINE(UpdatePlan, "UpdatePlan", Lenient, field("fromVersionId", &UpdatePlan::from_version_id, Required),
                    field("toVersionId", &UpdatePlan::to_version_id, Required),
                    field("toLabel", &UpdatePlan::to_label, Required), field("changes", &UpdatePlan::changes, Required),
                    field("conflicts", &UpdatePlan::conflicts, Required),
                    field("autoMerged", &UpdatePlan::auto_merged, Required),
                    field("loaderChange", &UpdatePlan::loader_change, Optional),
                    field("componentChanges", &UpdatePlan::component_changes, Defaulted),
                    field("reinstallRequired", &UpdatePlan::reinstall_required, Required),
                    field("restoreComponents", &UpdatePlan::restore_components, Defaulted),
                    field("fastForward", &UpdatePlan::fast_forward, Required),
                    field("planHash", &UpdatePlan::plan_hash, Required),
                    field("newOptional", &UpdatePlan::new_optional, Defaulted));

OLVEX_RECORD_DEFINE(DiffSources, "DiffSources", Lenient, field("files", &DiffSources::files, Required),
                    field("range", &DiffSources::range, Optional));

json::Status serialize_component_changes_field(json::Writer& writer, const std::vector<ComponentChange>& changes) {
  // The caller must already have opened the object, and the key has to come right before its
  // value.
  writer.key("componentChanges");
  return codec::encode_into(writer, changes);
}

}  // namespace olvex::instance::modpack_update
