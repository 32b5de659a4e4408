#pragma once
// Small records read from the files that come with loader installers and CurseForge packs:
// the processor steps of a Forge or NeoForge "install_profile.json", the "versionInfo" of a
// legacy Forge install profile with its libraries, and the file entries of a CurseForge
// "manifest.json". Only ProcessorsValue is ever written back, inside the install profile.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/codec/declare.hpp"
#include "utils/json/ordered_map.hpp"

namespace olvex::instance::version {

// One processor step. "args" and the "outputs" map hold templates ("{MINECRAFT_JAR}", data
// keys) that the installer fills in. An empty "sides" or "outputs" is present, not absent;
// both are written as null when absent.
struct ProcessorsValue {
  std::optional<std::vector<std::string>> sides;
  std::string jar;
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  std::optional<json::OrderedMap<std::string>> outputs;

  friend bool operator==(const ProcessorsValue&, const ProcessorsValue&) = default;
};
OLVEX_RECORD_DECLARE(ProcessorsValue)

struct LegacyLibrariesValue {
  std::string name;
  std::optional<std::string> url;

  friend bool operator==(const LegacyLibrariesValue&, const LegacyLibrariesValue&) = default;
};
OLVEX_RECORD_DECLARE(LegacyLibrariesValue)

// A reduced version JSON: every text is plain (empty when missing, never null), and
// "minimumLauncherVersion" is 32-bit here.
struct VersionInfo {
  std::string id;
  std::string time;
  std::string release_time;
  std::string type;
  std::string minecraft_arguments;
  std::string main_class;
  std::int32_t minimum_launcher_version = 0;
  std::string assets;
  std::string inherits_from;
  std::string jar;
  std::vector<LegacyLibrariesValue> libraries;

  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};
OLVEX_RECORD_DECLARE(VersionInfo)

struct CurseForgeFiles {
  std::uint64_t project_id = 0;
  std::uint64_t file_id = 0;
  bool required = false;

  friend bool operator==(const CurseForgeFiles&, const CurseForgeFiles&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFiles)

}  // namespace olvex::instance::version
