/*
 * Chooses a manifest reader by archive entry name and wraps the parsed record in its platform's
 * pack class, so that callers hold only the common interface. It also registers this parser in the
 * app's managed state, where the instance code can reach it.
 */
#include "resource/helpers/modpack/pack_manifest_entry.hpp"

#include <utility>

#include "instance/modpack_update/remote/pack_manifest_parser.hpp"
#include "resource/helpers/modpack/curseforge_modpack.hpp"
#include "resource/helpers/modpack/modpack_manifests.hpp"
#include "resource/helpers/modpack/modrinth_modpack.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::resource::helpers::modpack {

using instance::helpers::modpack::ModpackManifest;

std::unique_ptr<ModpackManifest> parse_pack_manifest_entry(std::string_view entry_name, std::string_view bytes) {
  // Tested ahead of the names, so neither reader is given bytes that are not UTF-8.
  if (!utils::is_valid_utf8(bytes)) return nullptr;
  if (entry_name == "modrinth.index.json") {
    auto parsed = modrinth_manifest_deserialize(bytes);
    if (!parsed) return nullptr;
    return std::make_unique<ModrinthModpack>(std::move(parsed).value());
  }
  if (entry_name == "manifest.json") {
    auto parsed = curseforge_manifest_deserialize(bytes);
    if (!parsed) return nullptr;
    return std::make_unique<CurseForgeModpack>(std::move(parsed).value());
  }
  // An unknown name gives the same null as a refused manifest; callers cannot tell the two apart.
  return nullptr;
}

void install_pack_manifest_parser(const shell::AppHandle& app) {
  app.manage(instance::modpack_update::remote::PackManifestParser{&parse_pack_manifest_entry});
}

}  // namespace olvex::resource::helpers::modpack
