#pragma once
// The loader of a CurseForge pack: its first primary "modLoaders" entry, whose id is the loader
// kind and its version joined by the first "-" (forge-47.2.0, neoforge-20.4.80-beta).

#include <string>
#include <utility>
#include <vector>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/models/instance.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/modpack_update/platform_entries.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

using instance::InstanceError;
using instance::ModLoaderType;

using instance::helpers::modpack::PackLoader;

// "MODPACK_MANIFEST_PARSE_ERROR" without a primary entry; "MOD_LOADER_VERSION_PARSE_ERROR" when
// its id has no "-" or names no known kind (any letter case).
utils::Result<PackLoader, InstanceError> curseforge_mod_loader(
    const std::vector<instance::platforms::curseforge::CurseForgeModLoader>& loaders);

}  // namespace olvex::resource::helpers::modpack
