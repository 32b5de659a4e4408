#pragma once
// The instance record: one version folder under versions/ of a configured game directory and
// the settings the launcher keeps for it. The same record is the value of the instance map,
// the content of the instance's "olvexcfg.json" and the source of every instance view the
// pages receive.
//
// JSON: every member is written, in declaration order, with none as null; the one exception is
// the `packFormat` of an origin, which is left out when there is none. `game_dir` lives in
// memory only and never reaches JSON.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher_config/game_config.hpp"
#include "utils/codec/declare.hpp"
#include "utils/result.hpp"

namespace olvex::instance {

// `Unknown` stands for the plain game without a loader.
enum class ModLoaderType { Unknown, Fabric, Forge, LegacyForge, NeoForge, LiteLoader, Quilt };
OLVEX_ENUM_DECLARE(ModLoaderType)

enum class ModLoaderStatus { NotDownloaded, DownloadFailed, Downloading, Installing, Installed };
OLVEX_ENUM_DECLARE(ModLoaderStatus)

// Spelled in lower case in JSON: "modrinth", "curseforge", "campus", "local".
enum class OriginPlatform { Modrinth, Curseforge, Campus, Local };
OLVEX_ENUM_DECLARE(OriginPlatform)

// "multimc", "modrinth", "curseforge".
enum class PackFormat { Multimc, Modrinth, Curseforge };
OLVEX_ENUM_DECLARE(PackFormat)

// Where a remote resource comes from: "Unknown", "CurseForge", "Modrinth", "MultiMc".
enum class OtherResourceSource { Unknown, CurseForge, Modrinth, MultiMc };
OLVEX_ENUM_DECLARE(OtherResourceSource)

// The form a modpack is exported in: "Modrinth", "MultiMC". Only ever read.
enum class ModpackExportFormat { Modrinth, MultiMC };
OLVEX_ENUM_DECLARE(ModpackExportFormat)

// The loader's JSON name ("NeoForge").
std::string_view mod_loader_type_fmt(ModLoaderType type) noexcept;

// The loader named by `text`, letter case ignored and nothing trimmed; otherwise
// "Unsupported ModLoaderType: <text as given>".
utils::Result<ModLoaderType, std::string> mod_loader_type_from_str(std::string_view text);

struct ModLoader {
  ModLoaderStatus status = ModLoaderStatus::Installed;
  ModLoaderType loader_type = ModLoaderType::Unknown;
  std::string version;
  std::optional<std::string> branch;
  friend bool operator==(const ModLoader&, const ModLoader&) = default;
};
OLVEX_RECORD_DECLARE(ModLoader)

// All three keys are required when the object is present.
struct OptiFine {
  std::string filename;
  std::string version;
  ModLoaderStatus status = ModLoaderStatus::NotDownloaded;
  friend bool operator==(const OptiFine&, const OptiFine&) = default;
};
OLVEX_RECORD_DECLARE(OptiFine)

// Where the instance's modpack comes from. Everything but `follow` (true when absent) and
// `pack_format` is required.
struct InstanceOrigin {
  OriginPlatform platform = OriginPlatform::Modrinth;
  std::string project_id;
  std::string version_id;
  std::string game_version;
  ModLoaderType loader_type = ModLoaderType::Unknown;
  bool follow = true;
  std::optional<PackFormat> pack_format;
  friend bool operator==(const InstanceOrigin&, const InstanceOrigin&) = default;
};
OLVEX_RECORD_DECLARE(InstanceOrigin)

struct Instance {
  std::string id;            // version-4 UUID, hyphenated lower case; the instance map's key
  std::string name;          // the version folder's name (and of its .json and .jar)
  std::string display_name;  // blank: the pages show `name`
  std::string description;
  std::string icon_src;      // page-relative, e.g. "/images/icons/Fabric.png"
  bool starred = false;
  unsigned __int128 play_time = 0;  // seconds
  std::string version;              // game version id
  std::filesystem::path version_path;
  ModLoader mod_loader;
  std::optional<OptiFine> optifine;
  bool use_spec_game_config = false;
  std::optional<launcher_config::GameConfig> spec_game_config;
  std::optional<std::string> modpack_version;
  std::optional<InstanceOrigin> origin;
  bool isolation_locked = false;
  // The `name` of the game directory entry the instance was found in. Memory only.
  std::string game_dir;
  friend bool operator==(const Instance&, const Instance&) = default;
};
OLVEX_RECORD_DECLARE(Instance)

// The settings that apply to the instance: its own when it uses them and has them, else none
// (the caller falls back to the global game settings).
const launcher_config::GameConfig* own_game_config(const Instance& instance) noexcept;

}  // namespace olvex::instance
