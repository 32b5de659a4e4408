/*
 * The game version is read first and the loader second, the first failure being returned at once,
 * and only then are both compared with the origin.
 */
#include "resource/helpers/modpack/archive_line.hpp"

#include <utility>

#include "resource/helpers/modpack/archive_source.hpp"

namespace olvex::resource::helpers::modpack {

using instance::InstanceError;
using utils::fail;
using utils::OlvexError;

utils::Result<ArchiveLine, OlvexError> check_archive_line(const instance::helpers::modpack::ModpackManifest& manifest,
                                                          const instance::InstanceOrigin& origin) {
  auto game_version = manifest.client_version();
  if (!game_version) return fail(OlvexError(code_text(game_version.error())));
  OLVEX_TRY(auto loader, read_archive_loader(manifest));
  const bool same_game = *game_version == origin.game_version;
  // Only the kind is compared. The loader's version is handed on unchecked, so an archive with
  // another version of the same loader still passes.
  const bool same_loader = origin.version_id.empty() || loader.type == origin.loader_type;
  if (!same_game || !same_loader) return fail(OlvexError(code_text(InstanceError::ModpackUpdateLineMismatch)));
  return ArchiveLine{std::move(game_version).value(), std::move(loader.version), loader.type};
}

}  // namespace olvex::resource::helpers::modpack
