#pragma once
// The fingerprint of a release's MultiMC component pack: what the instance records after
// applying it, so that a later update can tell whether the pack changed; and the component list
// a baseline records, which a release's list is weighed against.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/modpack_update/modpack_baseline.hpp"
#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::instance::modpack_update {

// One element of the "components" array of "mmc-pack.json": an object with a string "uid";
// the version is "version" when a string, else "cachedVersion" when a string, else "".
std::optional<std::pair<std::string, std::string>> component_ref_from_json(const json::Value& element);

// The baseline's stored component list: an array whose every element is {"uid", "version"?}
// (strings; other members ignored) or [uid] / [uid, version]; a missing version is "". Not an
// array, or any one element that does not read so, gives none: a partly valid list is never used.
// One entry per uid (the later of two counts), in ascending byte order of the uid.
std::optional<std::vector<ComponentRef>> baseline_components(const ModpackBaseline& baseline);

// SHA-1 (40 lower-case hexadecimal digits) over "olvex-components/1\n", the components sorted
// by uid then version, the files sorted by path then SHA-1, and the Java arguments when the
// pack's instance settings override them. Nothing else of the pack takes part.
std::string component_pack_fingerprint(const StoredComponentPack& pack);

// What an update does about the instance's components, in this order of weight.
enum class ComponentVerdict { Same = 0, Restore = 1, Reinstall = 2 };

// Whether the release's component pack must be applied again: it has one, and the baseline
// records no fingerprint, another fingerprint (bytes), or another loader type or version.
bool component_pack_changed(const ModpackBaseline& baseline, const StoredRemoteModpack& target);

// A release without a component list changes nothing. With a pack, a different game version
// ("net.minecraft") needs a reinstall and anything else a restore when the pack changed (or
// always with `force`); without one, any difference of the recorded list, order included, or a
// baseline without a readable list needs a reinstall.
ComponentVerdict components_changed(const ModpackBaseline& baseline, const StoredRemoteModpack& target, bool force);

}  // namespace olvex::instance::modpack_update
