#pragma once
// The fingerprint of a release's MultiMC component pack: what the instance records after
// applying it, so that a later update can tell whether the pack changed.

#include <optional>
#include <string>
#include <utility>

#include "instance/modpack_update/remote_modpack.hpp"

namespace olvex::json {
class Value;
}

namespace olvex::instance::modpack_update {

// One element of the "components" array of "mmc-pack.json": an object with a string "uid";
// the version is "version" when a string, else "cachedVersion" when a string, else "".
std::optional<std::pair<std::string, std::string>> component_ref_from_json(const json::Value& element);

// SHA-1 (40 lower-case hexadecimal digits) over "olvex-components/1\n", the components sorted
// by uid then version, the files sorted by path then SHA-1, and the Java arguments when the
// pack's instance settings override them. Nothing else of the pack takes part.
std::string component_pack_fingerprint(const StoredComponentPack& pack);

}  // namespace olvex::instance::modpack_update
