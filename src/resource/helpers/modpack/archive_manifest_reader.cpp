/*
 * Each platform is told by the one manifest file it keeps at the archive's root. The shared
 * template finds that entry, reads it and runs the platform's parser, and the boxed forms wrap the
 * result behind the common manifest interface. The general reader tries CurseForge and then
 * Modrinth, opening the archive anew for each.
 */
#include "resource/helpers/modpack/archive_manifest_reader.hpp"

#include <iostream>

#include "instance/models/instance_error.hpp"
#include "resource/helpers/modpack/curseforge_modpack.hpp"
#include "resource/helpers/modpack/modrinth_modpack.hpp"
#include "utils/zip/zip_reader.hpp"
#include "utils/zip_error.hpp"
#include "utils/zip_extract.hpp"

namespace olvex::resource::helpers::modpack {

namespace {

using instance::helpers::modpack::ModpackManifest;
using utils::fail;

// A missing entry is answered with the zip library's own error text, just as a failed opening or
// read is passed on.
utils::Result<std::string, std::string> root_entry(const std::filesystem::path& path, std::string_view name) {
  OLVEX_TRY(utils::ZipArchive archive, utils::open_zip_archive(path));
  const auto index = utils::zip::find_entry(archive.get(), name);
  if (!index) return fail(utils::ZipError::file_not_found().to_string());
  return utils::zip::read_entry(archive.get(), *index, kPlatformManifestLimit);
}

template <class Record, class Parse>
utils::Result<Record, std::string> read_platform_manifest(const std::filesystem::path& path, std::string_view name,
                                                          Parse parse) {
  OLVEX_TRY(const std::string bytes, root_entry(path, name));
  auto parsed = parse(bytes);
  if (!parsed) {
    // Only parse errors are printed, not a missing entry or an unreadable archive. Printing comes
    // before the return, which moves the text away.
    std::cerr << parsed.error() << '\n';
    return fail(std::move(parsed).error());
  }
  return std::move(parsed).value();
}

}  // namespace

utils::Result<CurseForgeManifest, std::string> read_curseforge_archive_manifest(const std::filesystem::path& archive) {
  return read_platform_manifest<CurseForgeManifest>(archive, "manifest.json", curseforge_manifest_deserialize);
}

utils::Result<ModrinthManifest, std::string> read_modrinth_archive_manifest(const std::filesystem::path& archive) {
  return read_platform_manifest<ModrinthManifest>(archive, "modrinth.index.json", modrinth_manifest_deserialize);
}

utils::Result<std::unique_ptr<ModpackManifest>, std::string> boxed_curseforge_manifest(const std::filesystem::path& archive) {
  OLVEX_TRY(CurseForgeManifest manifest, read_curseforge_archive_manifest(archive));
  return std::unique_ptr<ModpackManifest>(std::make_unique<CurseForgeModpack>(std::move(manifest)));
}

utils::Result<std::unique_ptr<ModpackManifest>, std::string> boxed_modrinth_manifest(const std::filesystem::path& archive) {
  OLVEX_TRY(ModrinthManifest manifest, read_modrinth_archive_manifest(archive));
  return std::unique_ptr<ModpackManifest>(std::make_unique<ModrinthModpack>(std::move(manifest)));
}

utils::Result<std::unique_ptr<ModpackManifest>, utils::OlvexError> read_archive_modpack_manifest(
    const std::filesystem::path& archive) {
  // An archive with both manifests counts as CurseForge when that one parses. Either reader's own
  // error text is dropped, and a double failure gives the single parse error code.
  if (auto curseforge = boxed_curseforge_manifest(archive)) return std::move(curseforge).value();
  if (auto modrinth = boxed_modrinth_manifest(archive)) return std::move(modrinth).value();
  return fail(utils::OlvexError(code_text(instance::InstanceError::ModpackManifestParseError)));
}

// The manifest is parsed in full, so an archive whose "manifest.json" is there but does not parse
// answers false, with the error printed.
bool is_curseforge_archive(const std::filesystem::path& archive) {
  return read_curseforge_archive_manifest(archive).has_value();
}

}  // namespace olvex::resource::helpers::modpack
