/*
 * Reduces a release or a baseline to the plain records the content hash is taken over, and gives a
 * baseline its component list. The hash is computed last, from the finished baseline.
 */
#include "instance/modpack_update/baseline_computation.hpp"

#include <map>
#include <utility>

#include "instance/modpack_update/content_hash.hpp"

namespace olvex::instance::modpack_update {

std::string modpack_content_hash(const BaselineLoader& loader, const std::optional<json::Value>& components,
                                 const std::vector<ReleaseFile>& files, const std::vector<RemoteRule>& rules) {
  std::vector<HashedFile> hashed_files;
  hashed_files.reserve(files.size());
  for (const ReleaseFile& file : files) {
    hashed_files.push_back(
        {.path = file.path, .sha1 = file.sha1, .size = file.size, .disabled = file.disabled, .once = file.once});
  }
  std::vector<HashedRule> hashed_rules;
  hashed_rules.reserve(rules.size());
  for (const RemoteRule& rule : rules) {
    // Each rule shrinks to two flags, so any kind other than Dir and any state other than Ignore
    // hash as false.
    hashed_rules.push_back(
        {.path = rule.path, .dir = rule.kind == RuleKind::Dir, .ignore = rule.state == RuleState::Ignore});
  }
  return content_hash(mod_loader_type_fmt(loader.type), loader.version, components, std::move(hashed_files),
                      hashed_rules);
}

json::Value component_ref_to_value(const std::vector<ComponentRef>& components) {
  json::Value::Array array;
  array.reserve(components.size());
  for (const ComponentRef& component : components) {
    json::Value::Object object;
    object.insert_or_assign("uid", json::Value(component.uid));
    object.insert_or_assign("version", json::Value(component.version));
    array.emplace_back(std::move(object));
  }
  return json::Value(std::move(array));
}

// Sorting through the map makes the hash independent of the order given: b 1, a 2, b 3 becomes a
// 2, b 3.
ModpackBaseline compute_modpack_baseline(ModpackBaseline baseline, std::vector<ComponentRef> components) {
  std::map<std::string, ComponentRef> by_uid;
  for (ComponentRef& component : components) {
    // Copied first, because the component is moved into the map whole and keeps its own uid.
    std::string uid = component.uid;
    by_uid.insert_or_assign(std::move(uid), std::move(component));
  }
  std::vector<ComponentRef> kept;
  kept.reserve(by_uid.size());
  for (auto& [uid, component] : by_uid) kept.push_back(std::move(component));
  baseline.components = codec::SortedValue{component_ref_to_value(kept)};
  // Has to follow the assignment above, since the hash covers the components.
  baseline.content_hash = baseline_content_hash(baseline);
  return baseline;
}

}  // namespace olvex::instance::modpack_update
