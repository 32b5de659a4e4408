/*
 * Takes the first entry marked primary and splits its id; that entry alone decides, so a later
 * primary one is not tried when it fails to parse.
 */
#include "resource/helpers/modpack/curseforge_loader.hpp"

namespace olvex::resource::helpers::modpack {

utils::Result<PackLoader, InstanceError> curseforge_mod_loader(
    const std::vector<instance::platforms::curseforge::CurseForgeModLoader>& loaders) {
  for (const auto& entry : loaders) {
    if (!entry.primary) continue;
    const std::size_t dash = entry.id.find('-');
    if (dash == std::string::npos) return utils::fail(InstanceError::ModLoaderVersionParseError);
    auto type = instance::mod_loader_type_from_str(std::string_view(entry.id).substr(0, dash));
    if (!type) return utils::fail(InstanceError::ModLoaderVersionParseError);
    // For "neoforge-20.4.80-beta" the dash is at 8 and the version is "20.4.80-beta".
    return PackLoader{*type, entry.id.substr(dash + 1)};
  }
  return utils::fail(InstanceError::ModpackManifestParseError);
}

}  // namespace olvex::resource::helpers::modpack
