/*
 * Reads component lists from JSON, hashes a component pack into a stable fingerprint and weighs a
 * release against the baseline. The verdict first handles releases without components and forced
 * restores, then compares the lists or the game version, and falls back on the fingerprint last.
 * Fingerprints are compared with ones recorded earlier, so the exact bytes and order fed to the
 * digest are a storage format: changing them makes unchanged packs look changed.
 */
#include "instance/modpack_update/plan/component_fingerprint.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "utils/json/value.hpp"
#include "utils/sha1_stream.hpp"
#include "utils/ascii_case.hpp"

namespace olvex::instance::modpack_update {

namespace {

std::string lowered_ascii(std::string_view text) { return utils::ascii_lower(text); }

// The length test rejects other texts before a lowered copy is made; "True" passes, "1" and "true
// " do not.
bool spells_true(std::string_view text) { return text.size() == 4 && lowered_ascii(text) == "true"; }

// The zero bytes keep field borders apart, so "ab" + "c" and "a" + "bc" hash differently. Their
// length is given explicitly because a plain "\0" literal would convert to an empty view.
void line(utils::Sha1Stream& digest, std::string_view tag, std::string_view first, std::string_view second) {
  digest.update(tag);
  digest.update(std::string_view("\0", 1));
  digest.update(first);
  digest.update(std::string_view("\0", 1));
  digest.update(second);
  digest.update("\n");
}

// Stricter than component_ref_from_json: a version that is present but not a string rejects the
// element instead of being passed over, and there is no cachedVersion.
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

std::optional<std::pair<std::string, std::string>> component_ref_from_json(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  const json::Value* uid = element.find("uid");
  if (uid == nullptr || !uid->is_string()) return std::nullopt;
  std::string version;
  if (const json::Value* v = element.find("version"); v != nullptr && v->is_string()) {
    // A "version" of another type is treated like a missing one, so cachedVersion gets its turn;
    // with neither, the version stays empty.
    version = v->as_string();
  } else if (const json::Value* cached = element.find("cachedVersion"); cached != nullptr && cached->is_string()) {
    version = cached->as_string();
  }
  return std::pair(uid->as_string(), std::move(version));
}

std::optional<std::vector<ComponentRef>> baseline_components(const ModpackBaseline& baseline) {
  if (!baseline.components || !baseline.components->value.is_array()) return std::nullopt;
  // std::string orders by unsigned bytes; a later entry for a uid replaces an earlier one.
  std::map<std::string, std::string> by_uid;
  for (const json::Value& element : baseline.components->value.as_array()) {
    auto ref = element_ref(element);
    // One unreadable element discards the entries gathered so far, which components_changed turns
    // into a reinstall.
    if (!ref) return std::nullopt;
    by_uid[std::move(ref->uid)] = std::move(ref->version);
  }
  std::vector<ComponentRef> out;
  out.reserve(by_uid.size());
  for (auto& [uid, version] : by_uid) out.push_back(ComponentRef{uid, std::move(version)});
  return out;
}

std::string component_pack_fingerprint(const StoredComponentPack& pack) {
  utils::Sha1Stream digest;
  digest.update("olvex-components/1\n");

  std::vector<std::pair<std::string, std::string>> components;
  if (pack.mmc_pack.value.is_object()) {
    if (const json::Value* list = pack.mmc_pack.value.find("components"); list != nullptr && list->is_array()) {
      for (const json::Value& element : list->as_array()) {
        // Elements without a usable uid are skipped here and do not affect the fingerprint, unlike
        // in the baseline's list.
        if (auto ref = component_ref_from_json(element)) components.push_back(std::move(*ref));
      }
    }
  }
  // Sorting makes the fingerprint independent of the order in which the pack lists its components;
  // the files below get the same treatment. Repeated entries are kept and hashed each time.
  std::sort(components.begin(), components.end());
  for (const auto& [uid, version] : components) line(digest, "component", uid, version);

  std::vector<std::pair<std::string, std::string>> files;
  files.reserve(pack.files.size());
  for (const StoredRemoteFile& file : pack.files) files.emplace_back(file.path, file.key.sha1);
  std::sort(files.begin(), files.end());
  // The hash is lowered so that its letter case makes no difference; the path goes in as spelled.
  for (const auto& [path, sha1] : files) line(digest, "file", path, lowered_ascii(sha1));

  // Without the override the whole line is left out, so JvmArgs has no influence. With it, missing
  // arguments hash the same as empty ones, yet still differ from no override.
  if (const auto override_args = pack.instance_cfg.find("OverrideJavaArgs");
      override_args != pack.instance_cfg.end() && spells_true(override_args->second)) {
    const auto args = pack.instance_cfg.find("JvmArgs");
    digest.update("jvmargs");
    digest.update(std::string_view("\0", 1));
    digest.update(args == pack.instance_cfg.end() ? std::string_view() : std::string_view(args->second));
    digest.update("\n");
  }
  return digest.finish_hex();
}

bool component_pack_changed(const ModpackBaseline& baseline, const StoredRemoteModpack& target) {
  if (!target.component_pack) return false;
  if (!baseline.component_fingerprint) return true;
  if (component_pack_fingerprint(*target.component_pack) != *baseline.component_fingerprint) return true;
  // Reached with equal fingerprints: the loader is not part of the digest, so a change of its type
  // or version has to be caught separately.
  return target.loader.type != baseline.loader.type || target.loader.version != baseline.loader.version;
}

namespace {

// Returns a pointer into `list`, or null when the game is not listed, so the list must outlive its
// use.
const ComponentRef* game_component(const std::vector<ComponentRef>& list) {
  const auto found = std::find_if(list.begin(), list.end(), [](const ComponentRef& ref) { return ref.uid == "net.minecraft"; });
  return found == list.end() ? nullptr : &*found;
}

}  // namespace

ComponentVerdict components_changed(const ModpackBaseline& baseline, const StoredRemoteModpack& target, bool force) {
  if (!target.components) return ComponentVerdict::Same;
  // Force takes effect just with a pack to restore from, and then wins even over a different game
  // version. Without a pack the normal comparison below decides.
  if (force && target.component_pack) return ComponentVerdict::Restore;
  const std::optional<std::vector<ComponentRef>> recorded = baseline_components(baseline);
  if (!recorded) return ComponentVerdict::Reinstall;
  // The recorded list comes sorted by uid with one entry per uid, so the release's list compares
  // equal only in that same form.
  if (!target.component_pack) return *recorded == *target.components ? ComponentVerdict::Same : ComponentVerdict::Reinstall;
  const ComponentRef* recorded_game = game_component(*recorded);
  const ComponentRef* target_game = game_component(*target.components);
  // The game being listed on one side alone counts as a change. Past this line both pointers are
  // null or both are set, which is why the next test checks one of them.
  if ((recorded_game == nullptr) != (target_game == nullptr)) return ComponentVerdict::Reinstall;
  if (recorded_game != nullptr && recorded_game->version != target_game->version) return ComponentVerdict::Reinstall;
  // Differences in components other than the game do not force a reinstall when there is a pack;
  // they matter here as far as they alter its fingerprint.
  return component_pack_changed(baseline, target) ? ComponentVerdict::Restore : ComponentVerdict::Same;
}

}  // namespace olvex::instance::modpack_update
