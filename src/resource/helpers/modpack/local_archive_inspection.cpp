/*
 * Opens a modpack archive from disk and answers its game version and packing form, then offers
 * that inspection to the instance code through the app's managed state. A MultiMC source already
 * holds its version, while a platform pack is asked through its manifest, which can fail.
 */
#include "resource/helpers/modpack/local_archive_inspection.hpp"

#include <utility>
#include <variant>

#include "resource/helpers/modpack/archive_source.hpp"
#include "resource/helpers/modpack/curseforge_modpack.hpp"

namespace olvex::resource::helpers::modpack {

using instance::PackFormat;
using instance::modpack_update::sources::LocalArchiveInfo;
using utils::fail;
using utils::OlvexError;

utils::Result<LocalArchiveInfo, OlvexError> inspect_local_archive_file(const std::filesystem::path& archive) {
  OLVEX_TRY(ArchiveSource source, open_archive_source(archive));
  if (auto* multimc = std::get_if<MultiMcArchiveSource>(&source)) {
    return LocalArchiveInfo{std::move(multimc->game_version), PackFormat::Multimc};
  }
  // Whatever is not MultiMC must be a PlatformArchive: std::get throws on any other alternative,
  // so a new source form needs its own branch above.
  const auto& manifest = *std::get<PlatformArchive>(source);
  auto version = manifest.client_version();
  if (!version) return fail(OlvexError(code_text(version.error())));
  // Only the manifest's dynamic type separates the platforms; anything but a CurseForgeModpack is
  // reported as Modrinth.
  const bool curseforge = dynamic_cast<const CurseForgeModpack*>(&manifest) != nullptr;
  return LocalArchiveInfo{std::move(version).value(), curseforge ? PackFormat::Curseforge : PackFormat::Modrinth};
}

void install_local_archive_inspector(const shell::AppHandle& app) {
  app.manage(instance::modpack_update::sources::LocalArchiveInspector{&inspect_local_archive_file});
}

}  // namespace olvex::resource::helpers::modpack
