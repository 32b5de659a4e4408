#pragma once
// A platform manifest recognised by its archive entry's exact name: "modrinth.index.json" as a
// Modrinth index, "manifest.json" as a CurseForge manifest.

#include <memory>
#include <string_view>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "shell/app_handle.hpp"

namespace olvex::resource::helpers::modpack {

// Null for any other name (letter case counts), bytes that are not UTF-8, or a manifest that
// does not parse; the parse error is dropped.
std::unique_ptr<instance::helpers::modpack::ModpackManifest> parse_pack_manifest_entry(std::string_view entry_name,
                                                                                      std::string_view bytes);

// Installs the parsing above as the instance code's hook.
void install_pack_manifest_parser(const shell::AppHandle& app);

}  // namespace olvex::resource::helpers::modpack
