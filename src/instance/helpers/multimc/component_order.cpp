/*
 * Checks resolved component patches, collects what they require and puts them in launch order.
 * check_component_patch tests a patch against the worklist entry it was resolved for, and
 * follow_requirements appends its requirements to that worklist. order_multimc_components works on
 * the complete set, because a missing requirement or a conflict shows only there. Failures are
 * returned as texts with the MultiMC prefix.
 */
#include "instance/helpers/multimc/component_order.hpp"

#include <algorithm>
#include <set>

#include "instance/helpers/multimc/component_libraries.hpp"

namespace olvex::instance::helpers::multimc {

using utils::fail;

namespace {

std::string message(std::string_view text) { return std::string(kMultiMcPrefix) + std::string(text); }

const Patch* find_patch(const std::vector<Patch>& patches, std::string_view uid) {
  for (const Patch& patch : patches) {
    if (patch.uid == uid) return &patch;
  }
  return nullptr;
}

// null, "" and [] count as not giving the field.
bool gives_value(const json::Value& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !value.as_string().empty();
  if (value.is_array()) return !value.as_array().empty();
  // Numbers, booleans and objects count as given, even 0, false and {}.
  return true;
}

}  // namespace

utils::Result<void, std::string> check_component_identifier(std::string_view text) {
  const bool allowed = !text.empty() && text != "." && text != ".." &&
                       std::all_of(text.begin(), text.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                                c == '-' || c == '.' || c == '_';
                       });
  if (!allowed) return fail(message("invalid component identifier: " + std::string(text)));
  return utils::ok;
}

// The identifiers come first, since later messages repeat the uid. The first failing check decides
// the text that is returned.
utils::Result<void, std::string> check_component_patch(const Patch& patch, const ComponentRequest& request) {
  OLVEX_CHECK(check_component_identifier(patch.uid));
  OLVEX_CHECK(check_component_identifier(patch.version));
  if (patch.format_version != 1) return fail(message("unsupported patch formatVersion"));
  static constexpr std::string_view kRefused[] = {"jarMods",     "+jarMods",   "mods",
                                                  "agents",      "appletClass", "-libraries",
                                                  "-tweakers",   "-minecraftArguments", "+minecraftArguments"};
  for (std::string_view key : kRefused) {
    // The refused keys are looked up among the patch's extra fields. An empty one, such as "mods":
    // [], asks for nothing and is let through.
    const json::Value* value = patch.extra_fields().find(key);
    if (value != nullptr && gives_value(*value)) {
      return fail(message(patch.uid + " uses unsupported patch field " + std::string(key)));
    }
  }
  static constexpr std::string_view kTraits[] = {"FirstThreadOnMacOS", "texturepacks", "no-texturepacks", "XR:Initial",
                                                 "feature:is_quick_play_singleplayer", "feature:is_quick_play_multiplayer"};
  for (const std::string& trait : patch.traits) {
    if (std::find(std::begin(kTraits), std::end(kTraits), trait) == std::end(kTraits)) {
      return fail(message(patch.uid + " uses unsupported trait " + trait));
    }
  }
  // A patch without the list passes; a list that is present must name at least one major, and each
  // must be above zero.
  if (patch.compatible_java_majors &&
      (patch.compatible_java_majors->empty() ||
       std::any_of(patch.compatible_java_majors->begin(), patch.compatible_java_majors->end(),
                   [](std::int32_t major) { return major <= 0; }))) {
    return fail(message("empty or invalid compatibleJavaMajors"));
  }
  // A request without a version accepts whichever version was resolved, but the uid must agree in
  // either case.
  if (patch.uid != request.uid || (request.version && patch.version != *request.version)) {
    return fail(message("component identity/version mismatch for " + request.uid));
  }
  return utils::ok;
}

utils::Result<void, std::string> follow_requirements(const Patch& patch, std::vector<ComponentRequest>& worklist) {
  for (const Requirement& requirement : patch.requires_) {
    OLVEX_CHECK(check_component_identifier(requirement.uid));
    const bool seen = std::any_of(worklist.begin(), worklist.end(),
                                  [&](const ComponentRequest& entry) { return entry.uid == requirement.uid; });
    // The first entry for a uid keeps its version, pinned or not. If a later patch demands another
    // one with "equals", order_multimc_components reports it.
    if (seen) continue;
    // An exact version takes precedence over a suggested one; with neither, the entry stays
    // unpinned.
    std::optional<std::string> version = requirement.equals ? requirement.equals : requirement.suggests;
    // These two take the version of the game. That works only if "net.minecraft" is already in the
    // worklist with a version; otherwise they stay unpinned too.
    if (!version && (requirement.uid == "net.fabricmc.intermediary" || requirement.uid == "org.quiltmc.hashed")) {
      const auto game = std::find_if(worklist.begin(), worklist.end(),
                                     [](const ComponentRequest& entry) { return entry.uid == "net.minecraft"; });
      if (game != worklist.end()) version = game->version;
    }
    worklist.push_back({requirement.uid, std::move(version)});
  }
  return utils::ok;
}

utils::Result<std::vector<Patch>, std::string> order_multimc_components(std::vector<Patch> patches) {
  for (const Patch& patch : patches) {
    for (const Requirement& requirement : patch.requires_) {
      const Patch* required = find_patch(patches, requirement.uid);
      if (required == nullptr) return fail(message("missing dependency " + requirement.uid));
      // Only "equals" binds; a resolved version that differs from "suggests" is accepted.
      if (requirement.equals && required->version != *requirement.equals) {
        return fail(message(patch.uid + " requires " + requirement.uid + " = " + *requirement.equals));
      }
    }
    for (const Requirement& conflict : patch.conflicts) {
      const Patch* other = find_patch(patches, conflict.uid);
      // A conflict without "equals" rules out every version of that uid, one with it only that
      // version.
      if (other != nullptr && (!conflict.equals || other->version == *conflict.equals)) {
        return fail(message(patch.uid + " conflicts with " + conflict.uid));
      }
    }
  }
  std::stable_sort(patches.begin(), patches.end(),
                   [](const Patch& a, const Patch& b) { return a.order.value_or(0) < b.order.value_or(0); });
  std::vector<Patch> placed;
  placed.reserve(patches.size());
  std::set<std::string> placed_uids;
  while (!patches.empty()) {
    // The search restarts at the front each time, so the earliest patch in sorted order whose
    // requirements are all placed goes next. Take A (order 0, requires B), C (order 3) and B
    // (order 5): they sort as A, C, B and are placed as C, B, A.
    const auto ready = std::find_if(patches.begin(), patches.end(), [&](const Patch& patch) {
      return std::all_of(patch.requires_.begin(), patch.requires_.end(),
                         [&](const Requirement& requirement) { return placed_uids.contains(requirement.uid); });
    });
    // Every requirement is known to be present, so having no patch ready means a cycle; a patch
    // that requires itself ends here as well.
    if (ready == patches.end()) return fail(message("cyclic component dependencies"));
    // Recorded before the move below, which may leave the patch without its uid.
    placed_uids.insert(ready->uid);
    placed.push_back(std::move(*ready));
    patches.erase(ready);
  }
  return placed;
}

std::string_view mod_loader_type_name(ModLoaderType type) noexcept {
  switch (type) {
    case ModLoaderType::Unknown: return "Unknown";
    case ModLoaderType::Fabric: return "Fabric";
    case ModLoaderType::Forge: return "Forge";
    case ModLoaderType::LegacyForge: return "LegacyForge";
    case ModLoaderType::NeoForge: return "NeoForge";
    case ModLoaderType::LiteLoader: return "LiteLoader";
    case ModLoaderType::Quilt: return "Quilt";
  }
  // Reached only by a value outside the enumeration.
  return "Unknown";
}

}  // namespace olvex::instance::helpers::multimc
