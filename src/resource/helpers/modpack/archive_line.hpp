#pragma once
// Whether a modpack archive (CurseForge, Modrinth, MultiMC) belongs to the line an instance
// follows: the same game version byte for byte and the same loader kind. An instance that has
// not taken a version of its origin yet accepts any loader.

#include <string>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/models/instance.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

struct ArchiveLine {
  std::string game_version;
  std::string loader_version;
  instance::ModLoaderType loader_type = instance::ModLoaderType::Unknown;
  friend bool operator==(const ArchiveLine&, const ArchiveLine&) = default;
};

// The manifest's own errors are answered unchanged; another line gives
// "MODPACK_UPDATE_LINE_MISMATCH".
utils::Result<ArchiveLine, utils::OlvexError> check_archive_line(
    const instance::helpers::modpack::ModpackManifest& manifest, const instance::InstanceOrigin& origin);

}  // namespace olvex::resource::helpers::modpack
