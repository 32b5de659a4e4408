#pragma once
// A platform manifest recognised by its archive entry's exact name: "modrinth.index.json" as a
// Modrinth index, "manifest.json" as a CurseForge manifest.

#include <memory>
#include <string_view>

#include "instance/helpers/modpack/modpack_manifest.hpp"

namespace olvex::resource::helpers::modpack {

// Null for any other name (letter case counts), bytes that are not UTF-8, or a manifest that
// does not parse; the parse error is dropped.
std::unique_ptr<instance::helpers::modpack::ModpackManifest> parse_pack_manifest_entry(std::string_view entry_name,
                                                                                      std::string_view bytes);

}  // namespace olvex::resource::helpers::modpack
