#include "instance/modpack_update/baseline_computation.hpp"


#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "utils/full_lowercase.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/json/writer.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_update {

namespace {

constexpr char kNul = '\0';

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

class Sha1 {
 public:
  void add(std::string_view bytes) { stream_.update(bytes); }
  void add(char byte) { add(std::string_view(&byte, 1)); }
  std::string hex() { return stream_.finish_hex(); }

 private:
  utils::Sha1Stream stream_;
};

std::string compact_sorted(const json::Value& value) {
  std::string text;
  json::Writer writer(text);
  json::write_sorted(writer, value);
  return text;
}

}  // namespace

std::string modpack_content_hash(const BaselineLoader& loader, const std::optional<json::Value>& components,
                                 const std::vector<ReleaseFile>& files, const std::vector<RemoteRule>& rules) {
  Sha1 sha;
  sha.add("loader");
  sha.add(kNul);
  sha.add(lower_ascii(mod_loader_type_fmt(loader.type)));
  sha.add(kNul);
  sha.add(loader.version);
  sha.add('\n');
  if (components) {
    sha.add("components");
    sha.add(kNul);
    sha.add(compact_sorted(*components));
    sha.add('\n');
  }

  std::vector<const ReleaseFile*> sorted_files;
  sorted_files.reserve(files.size());
  for (const ReleaseFile& file : files) sorted_files.push_back(&file);
  std::stable_sort(sorted_files.begin(), sorted_files.end(),
                   [](const ReleaseFile* a, const ReleaseFile* b) { return a->path < b->path; });
  for (const ReleaseFile* file : sorted_files) {
    sha.add("file");
    sha.add(kNul);
    sha.add(file->path);
    sha.add(kNul);
    sha.add(file->sha1);
    sha.add(kNul);
    sha.add(std::to_string(file->size));
    if (file->disabled) {
      sha.add(kNul);
      sha.add("disabled");
    }
    if (file->once) {
      sha.add(kNul);
      sha.add("once");
    }
    sha.add('\n');
  }

  std::vector<std::pair<std::string, const RemoteRule*>> sorted_rules;
  sorted_rules.reserve(rules.size());
  for (const RemoteRule& rule : rules) sorted_rules.emplace_back(utils::full_lowercase(rule.path), &rule);
  std::stable_sort(sorted_rules.begin(), sorted_rules.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second->path < b.second->path;
  });
  for (const auto& [lowered, rule] : sorted_rules) {
    sha.add("rule");
    sha.add(kNul);
    sha.add(rule->path);
    sha.add(kNul);
    sha.add(rule->kind == RuleKind::Dir ? "dir" : "file");
    sha.add(kNul);
    sha.add(rule->state == RuleState::Ignore ? "ignore" : "delete");
    sha.add('\n');
  }
  return sha.hex();
}

std::string baseline_content_hash(const ModpackBaseline& baseline) {
  std::vector<ReleaseFile> managed;
  for (const BaselineFile& file : baseline.files) {
    if (file.state != BaselineFileState::Managed) continue;
    managed.push_back(ReleaseFile{file.path, file.sha1, file.size, file.disabled, false});
  }
  std::optional<json::Value> components;
  if (baseline.components) components = baseline.components->value;
  return modpack_content_hash(baseline.loader, components, managed, {});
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

ModpackBaseline compute_modpack_baseline(ModpackBaseline baseline, std::vector<ComponentRef> components) {
  std::map<std::string, ComponentRef> by_uid;
  for (ComponentRef& component : components) {
    std::string uid = component.uid;
    by_uid.insert_or_assign(std::move(uid), std::move(component));
  }
  std::vector<ComponentRef> kept;
  kept.reserve(by_uid.size());
  for (auto& [uid, component] : by_uid) kept.push_back(std::move(component));
  baseline.components = codec::SortedValue{component_ref_to_value(kept)};
  baseline.content_hash = baseline_content_hash(baseline);
  return baseline;
}

}  // namespace olvex::instance::modpack_update
