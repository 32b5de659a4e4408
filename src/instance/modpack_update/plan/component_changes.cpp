/*
 * Lines up both component lists by uid in one map and reports the uids whose two sides differ.
 * Baseline {a 1, b 2} against release {b 3, c 1} gives a 1 to none, b 2 to 3, c none to 1.
 */
#include "instance/modpack_update/plan/component_changes.hpp"

#include <map>

#include "instance/modpack_update/plan/component_fingerprint.hpp"

namespace olvex::instance::modpack_update {

std::vector<ComponentChange> component_changes(const ModpackBaseline& baseline, const StoredRemoteModpack& remote) {
  std::vector<ComponentChange> out;
  if (!remote.components) return out;
  // std::string orders by unsigned bytes, a prefix first.
  std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> sides;
  for (const ComponentRef& ref : baseline_components(baseline).value_or(std::vector<ComponentRef>{})) {
    sides[ref.uid].first = ref.version;
  }
  for (const ComponentRef& ref : *remote.components) sides[ref.uid].second = ref.version;
  for (auto& [uid, versions] : sides) {
    // Both sides must be present to count as equal, so a component listed with version "" still
    // differs from one that is absent.
    if (versions.first && versions.second && *versions.first == *versions.second) continue;
    out.push_back(ComponentChange{uid, std::move(versions.first), std::move(versions.second)});
  }
  return out;
}

std::optional<std::string> expected_component_fingerprint(const ModpackBaseline& baseline,
                                                          const StoredRemoteModpack& remote, bool components_changed) {
  // A changed list without a pack keeps the baseline's fingerprint, as there is nothing to compute
  // a new one from.
  if (components_changed && remote.component_pack) return component_pack_fingerprint(*remote.component_pack);
  return baseline.component_fingerprint;
}

}  // namespace olvex::instance::modpack_update
