#pragma once
// The platform records turned into the records the pages show. Pure: they never fail, and a
// file's download address that cannot be formed is left empty.

#include "instance/platforms/curseforge/records.hpp"
#include "instance/platforms/modrinth/records.hpp"
#include "resource/models/other_resource.hpp"

namespace olvex::resource::helpers {

// Without a download address of its own, a file gets its address on the CurseForge file CDN,
// made from its id and its percent-encoded name.
models::OtherResourceFileInfo curseforge_file_to_resource_file(const instance::platforms::curseforge::CurseForgeFile& file);

models::OtherResourceInfo curseforge_mod_to_resource_info(const instance::platforms::curseforge::CurseForgeMod& mod);

models::OtherResourceInfo modrinth_project_to_resource_info(const instance::platforms::modrinth::ModrinthProject& project);

}  // namespace olvex::resource::helpers
