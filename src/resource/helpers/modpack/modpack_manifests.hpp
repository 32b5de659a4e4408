#pragma once
// The two modpack manifests as the launcher reads them: a CurseForge "manifest.json" and a
// Modrinth "modrinth.index.json". Keys are matched exactly, unknown keys skipped, a key given
// twice refused (except inside the Modrinth dependencies, where the later value wins), and only
// white space may follow the value; a refusal names the problem with its line and column.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/modpack_update/platform_entries.hpp"
#include "resource/helpers/modpack/curseforge_records.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::resource::helpers::modpack {

struct CurseForgeManifest {
  std::string name;
  std::optional<std::string> version;
  std::string author;
  std::string overrides;
  instance::modpack_update::Minecraft minecraft;
  std::vector<CurseForgeFiles> files;
  friend bool operator==(const CurseForgeManifest&, const CurseForgeManifest&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeManifest)

struct ModrinthManifest {
  std::uint64_t format_version = 0;
  std::string game;
  std::string version_id;
  std::string name;
  std::optional<std::string> summary;
  std::vector<instance::modpack_update::ModrinthFile> files;
  std::map<std::string, std::string> dependencies;
  friend bool operator==(const ModrinthManifest&, const ModrinthManifest&) = default;
};
OLVEX_RECORD_DECLARE(ModrinthManifest)

// The reader's error text on a refusal.
utils::Result<CurseForgeManifest, std::string> curseforge_manifest_deserialize(std::string_view bytes);
utils::Result<ModrinthManifest, std::string> modrinth_manifest_deserialize(std::string_view bytes);
// Two-space indented, no line break after the closing brace.
std::string modrinth_manifest_serialize_pretty(const ModrinthManifest& manifest);

}  // namespace olvex::resource::helpers::modpack
