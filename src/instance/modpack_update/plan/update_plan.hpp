#pragma once
// The update plan as the plan cache "plan-cache.json" keeps it, and the diff sources kept
// beside it.

#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/plan_records.hpp"
#include "instance/modpack_update/remote/range_archive.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::json {
class Writer;
}

namespace olvex::instance::modpack_update {

struct UpdatePlan {
  std::string from_version_id;
  std::string to_version_id;
  std::string to_label;
  std::vector<FileChange> changes;
  std::vector<Conflict> conflicts;
  std::vector<FileChange> auto_merged;
  std::optional<LoaderChange> loader_change;
  std::vector<ComponentChange> component_changes;
  bool reinstall_required = false;
  bool restore_components = false;
  bool fast_forward = false;
  std::string plan_hash;
  std::vector<OptionalFile> new_optional;
  friend bool operator==(const UpdatePlan&, const UpdatePlan&) = default;
};
OLVEX_RECORD_DECLARE(UpdatePlan)

struct DiffSources {
  std::vector<StoredRemoteFile> files;
  std::optional<RangeArchive> range;
  friend bool operator==(const DiffSources&, const DiffSources&) = default;
};
OLVEX_RECORD_DECLARE(DiffSources)

// The key "componentChanges" and the list, into an object being written.
json::Status serialize_component_changes_field(json::Writer& writer, const std::vector<ComponentChange>& changes);

}  // namespace olvex::instance::modpack_update
