#pragma once
// A modpack archive on disk opened as a source of files. A platform pack (CurseForge, Modrinth)
// is its manifest, whose files are listed later; a MultiMC export is read here whole: its game
// version and loader, its "mmc-pack.json" as JSON, its "instance.cfg" settings, the component
// files it carries under "patches/" and "libraries/" (hashed, in entry order) and the folder
// copied into the instance. Blocking file work: callers run it on the blocking pool.
//
// A platform pack with a Quilt or LiteLoader loader is refused; a MultiMC export with such a
// component is taken as it is.

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "instance/modpack_update/remote_modpack.hpp"
#include "instance/modpack_update/sources/override_hashing.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

using instance::modpack_update::sources::kSourcesLogTarget;

// "mmc-pack.json" is read up to this many bytes; one more is refused.
inline constexpr std::uint64_t kMmcPackEntryLimit = 4ull * 1024 * 1024;

struct MultiMcArchiveSource {
  std::string game_version;
  instance::helpers::modpack::PackLoader loader;
  json::Value mmc_pack;
  std::vector<std::pair<std::string, std::string>> instance_cfg;
  std::vector<instance::modpack_update::StoredRemoteFile> component_files;
  std::vector<std::string> override_folders;
};

using PlatformArchive = std::unique_ptr<instance::helpers::modpack::ModpackManifest>;
using ArchiveSource = std::variant<PlatformArchive, MultiMcArchiveSource>;

// The manifest's loader; a manifest that names none ("MODPACK_MANIFEST_PARSE_ERROR") gives
// Unknown with an empty version, any other failure is answered.
utils::Result<instance::helpers::modpack::PackLoader, utils::OlvexError> read_archive_loader(
    const instance::helpers::modpack::ModpackManifest& manifest);

// The bytes of `root` + "mmc-pack.json": refused as "MultiMC: invalid archive entry: <name>"
// when the entry is a folder, a link or records 4 MiB and one byte or more, and as "MultiMC:
// archive entry exceeds size limit" when its content runs past 4 MiB whatever it records.
utils::Result<std::string, utils::OlvexError> read_mmc_pack_entry(std::string_view root, zip_t* archive);

utils::Result<ArchiveSource, utils::OlvexError> open_archive_source(const std::filesystem::path& path);

// The archive inspection before a pack is imported: open_archive_source, the source dropped.
utils::Result<void, utils::OlvexError> inspect_modpack_archive(const std::filesystem::path& path);

}  // namespace olvex::resource::helpers::modpack
