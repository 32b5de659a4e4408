#pragma once
// Telling which platform manifest a modpack archive holds: "manifest.json" (CurseForge) or
// "modrinth.index.json" (Modrinth), each an exact name at the archive's root, read whole up to
// 64 MiB and parsed into its record. An archive holding both is a CurseForge pack. A manifest
// found but not readable is also printed to the standard error stream, one line.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "instance/helpers/modpack/modpack_manifest.hpp"
#include "resource/helpers/modpack/modpack_manifests.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

// Platform manifests larger than this are refused with the ZIP reader's size-limit text.
inline constexpr std::uint64_t kPlatformManifestLimit = 64ull * 1024 * 1024;

// The reader's text on a failure: the ZIP reader's (the archive, a missing entry, the size),
// or the JSON reader's with line and column.
utils::Result<CurseForgeManifest, std::string> read_curseforge_archive_manifest(const std::filesystem::path& archive);
utils::Result<ModrinthManifest, std::string> read_modrinth_archive_manifest(const std::filesystem::path& archive);

// The same, handed out behind the manifest interface.
utils::Result<std::unique_ptr<instance::helpers::modpack::ModpackManifest>, std::string> boxed_curseforge_manifest(
    const std::filesystem::path& archive);
utils::Result<std::unique_ptr<instance::helpers::modpack::ModpackManifest>, std::string> boxed_modrinth_manifest(
    const std::filesystem::path& archive);

// CurseForge, else Modrinth; either failure is dropped and "MODPACK_MANIFEST_PARSE_ERROR"
// answered.
utils::Result<std::unique_ptr<instance::helpers::modpack::ModpackManifest>, utils::OlvexError>
read_archive_modpack_manifest(const std::filesystem::path& archive);

// The file opens and holds a readable CurseForge manifest.
bool is_curseforge_archive(const std::filesystem::path& archive);

}  // namespace olvex::resource::helpers::modpack
