#include "instance/modpack_update/plan/component_changes.hpp"

#include <map>

#include "instance/modpack_update/plan/component_fingerprint.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update::commands {

namespace {

std::optional<ComponentRef> element_ref(const json::Value& element) {
  if (element.is_object()) {
    const json::Value* uid = element.find("uid");
    if (uid == nullptr || !uid->is_string()) return std::nullopt;
    const json::Value* version = element.find("version");
    if (version != nullptr && !version->is_string()) return std::nullopt;
    return ComponentRef{uid->as_string(), version == nullptr ? std::string() : version->as_string()};
  }
  if (element.is_array()) {
    const auto& parts = element.as_array();
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    for (const json::Value& part : parts) {
      if (!part.is_string()) return std::nullopt;
    }
    return ComponentRef{parts[0].as_string(), parts.size() == 2 ? parts[1].as_string() : std::string()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ComponentRef>> baseline_components(const ModpackBaseline& baseline) {
  if (!baseline.components || !baseline.components->value.is_array()) return std::nullopt;
  // std::string orders by unsigned bytes; a later entry for a uid replaces an earlier one.
  std::map<std::string, std::string> by_uid;
  for (const json::Value& element : baseline.components->value.as_array()) {
    auto ref = element_ref(element);
    if (!ref) return std::nullopt;
    by_uid[std::move(ref->uid)] = std::move(ref->version);
  }
  std::vector<ComponentRef> out;
  out.reserve(by_uid.size());
  for (auto& [uid, version] : by_uid) out.push_back(ComponentRef{uid, std::move(version)});
  return out;
}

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
    if (versions.first && versions.second && *versions.first == *versions.second) continue;
    out.push_back(ComponentChange{uid, std::move(versions.first), std::move(versions.second)});
  }
  return out;
}

std::optional<std::string> expected_component_fingerprint(const ModpackBaseline& baseline,
                                                          const StoredRemoteModpack& remote, bool components_changed) {
  if (components_changed && remote.component_pack) return component_pack_fingerprint(*remote.component_pack);
  return baseline.component_fingerprint;
}

}  // namespace olvex::instance::modpack_update::commands
