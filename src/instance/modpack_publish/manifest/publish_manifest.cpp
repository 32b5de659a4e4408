/*
 * Turns a hashed selection of files into the text of a release manifest in three passes.
 * split_hashed_publish_files filters, sorts and deduplicates; build_publish_manifest lays that
 * input out as a JSON value without sorting or checking the files again; publish_manifest_text
 * serialises it. The split leaves the components unset, so a caller that has them sets them before
 * the build. The calls share no state.
 */
#include "instance/modpack_publish/manifest/publish_manifest.hpp"

#include <algorithm>
#include <utility>

#include "instance/modpack_update/changes/publish_defaults.hpp"
#include "utils/json/sorted_writer.hpp"
#include "utils/json/writer.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::modpack_publish::manifest {

namespace mu = modpack_update;

namespace {

constexpr std::string_view kNeoForgePrefix = "neoforge-";

// A two-way choice: every kind but Dir is written as "file", and every state but Delete as
// "ignore" below, so a new enumerator would need its own word.
std::string_view rule_kind_word(mu::RuleKind kind) { return kind == mu::RuleKind::Dir ? "dir" : "file"; }
std::string_view rule_state_word(mu::RuleState state) { return state == mu::RuleState::Delete ? "delete" : "ignore"; }

// Members are inserted in byte order of their keys; the callers list them so.
json::Value object_of(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

json::Value components_value(const PublishComponents& components) {
  json::Value config = json::Value::object();
  // The map iterates in byte order of its keys, so the configuration's members go in already
  // ordered.
  for (const auto& [key, value] : components.instance_cfg) config.as_object().insert_or_assign(key, json::Value(value));
  json::Value::Array libraries;
  for (const auto& [path, blob] : components.libraries) {
    libraries.push_back(object_of({{"blob", blob.blob}, {"path", path}, {"size", blob.size}}));
  }
  json::Value::Array patches;
  for (const auto& [uid, blob] : components.patches) {
    patches.push_back(object_of({{"blob", blob.blob}, {"size", blob.size}, {"uid", uid}}));
  }
  // The stored component list brings its own member order, so it goes through sorted_copy, while
  // the other three values were built in order above.
  return object_of({{"instanceCfg", std::move(config)},
                    {"libraries", json::Value(std::move(libraries))},
                    {"mmcPack", sorted_copy(components.mmc_pack)},
                    {"patches", json::Value(std::move(patches))}});
}

}  // namespace

PublishManifestInput split_hashed_publish_files(std::vector<mu::PreviousFile> hashed, std::vector<mu::RemoteRule> rules,
                                                std::string_view version_name) {
  PublishManifestInput input;
  for (mu::PreviousFile& file : hashed) {
    if (mu::is_publishable_path(file.path, version_name)) {
      input.files.push_back(std::move(file));
    } else {
      input.excluded.push_back(std::move(file.path));
    }
  }
  // std::unique only drops neighbours, so the sort must come first, and it must be stable for the
  // first given entry to win: b, a (size 1), a (size 2) becomes a (1), a (2), b and then a (1), b.
  std::stable_sort(input.files.begin(), input.files.end(),
                   [](const mu::PreviousFile& a, const mu::PreviousFile& b) { return a.path < b.path; });
  const auto repeated = std::unique(input.files.begin(), input.files.end(),
                                    [](const mu::PreviousFile& a, const mu::PreviousFile& b) { return a.path == b.path; });
  input.files.erase(repeated, input.files.end());
  // Refused paths are not deduplicated: one given twice is listed twice.
  std::sort(input.excluded.begin(), input.excluded.end());
  input.rules = std::move(rules);
  return input;
}

json::Value build_publish_manifest(const PublishManifestInput& input) {
  json::Value::Array files;
  files.reserve(input.files.size());
  for (const mu::PreviousFile& file : input.files) {
    files.push_back(object_of({{"disabled", file.disabled},
                               {"once", file.once},
                               {"path", file.path},
                               {"sha1", file.sha1},
                               {"size", file.size},
                               {"source", object_of({{"kind", "pack"}})}}));
  }
  json::Value::Array rules;
  rules.reserve(input.rules.size());
  for (const mu::RemoteRule& rule : input.rules) {
    rules.push_back(object_of({{"kind", std::string(rule_kind_word(rule.kind))},
                               {"path", rule.path},
                               {"state", std::string(rule_state_word(rule.state))}}));
  }
  json::Value manifest = json::Value::object();
  // Without components the key is left out rather than written as null.
  if (input.components) manifest.as_object().insert_or_assign("components", components_value(*input.components));
  manifest.as_object().insert_or_assign("files", json::Value(std::move(files)));
  manifest.as_object().insert_or_assign("format", json::Value(std::string(kPublishManifestFormat)));
  manifest.as_object().insert_or_assign("rules", json::Value(std::move(rules)));
  return manifest;
}

std::string publish_manifest_text(const json::Value& manifest) {
  std::string out;
  json::Writer writer(out);
  json::write_sorted(writer, manifest);
  return out;
}

std::string normalize_loader_version(ModLoaderType loader, std::string_view version) {
  std::string_view trimmed = utils::trim_unicode_white_space(version);
  // Tested after trimming, so " neoforge-21.1.5 " gives "21.1.5". One prefix is removed and
  // nothing is trimmed again: "neoforge- 21" keeps its inner space.
  if (loader == ModLoaderType::NeoForge && trimmed.starts_with(kNeoForgePrefix)) {
    trimmed.remove_prefix(kNeoForgePrefix.size());
  }
  return std::string(trimmed);
}

}  // namespace olvex::instance::modpack_publish::manifest
