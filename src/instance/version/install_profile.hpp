#pragma once
// Records read from the files that come with loader installers and CurseForge packs: the
// Forge or NeoForge "install_profile.json" (its data values and processor steps), the legacy
// Forge install profile ("install" and "versionInfo" with its libraries), and the file entries
// of a CurseForge "manifest.json". Only the modern install profile is ever written back: the
// installers store it, resolved for the client, in the instance's version folder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/version/libraries.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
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

// One named value of an install profile's "data"; only the client's is used.
struct InstallProfileData {
  std::string client;
  std::string server;

  friend bool operator==(const InstallProfileData&, const InstallProfileData&) = default;
};
OLVEX_RECORD_DECLARE(InstallProfileData)

// A modern install profile. Keys it does not hold are dropped; "path" is written as null when
// absent; "data" keeps the last of a repeated name.
struct InstallProfile {
  std::uint64_t spec = 0;
  std::string profile;
  std::string version;
  std::optional<std::string> path;
  std::string minecraft;
  json::OrderedMap<InstallProfileData> data;
  std::vector<ProcessorsValue> processors;
  std::vector<LibrariesValue> libraries;
  std::string json;

  friend bool operator==(const InstallProfile&, const InstallProfile&) = default;
};
OLVEX_RECORD_DECLARE(InstallProfile)

// The whole buffer as one install profile (white space around it allowed).
json::JsonResult<InstallProfile> install_profile_from_slice(std::string_view bytes);
// Two-space indentation, no line break after the final brace.
json::JsonResult<std::string> install_profile_to_pretty_json(const InstallProfile& profile);

// The "install" part of a legacy Forge install profile: the universal jar's coordinate
// ("path") and the installer entry that holds it ("filePath").
struct Install {
  std::string path;
  std::string version;
  std::string file_path;

  friend bool operator==(const Install&, const Install&) = default;
};
OLVEX_RECORD_DECLARE(Install)

// Every member defaults, so a missing key is never an error; a repeated key is.
struct LegacyInstallProfile {
  Install install;
  VersionInfo version_info;

  friend bool operator==(const LegacyInstallProfile&, const LegacyInstallProfile&) = default;
};
OLVEX_RECORD_DECLARE(LegacyInstallProfile)

json::JsonResult<LegacyInstallProfile> legacy_install_profile_from_slice(std::string_view bytes);

struct CurseForgeFiles {
  std::uint64_t project_id = 0;
  std::uint64_t file_id = 0;
  bool required = false;

  friend bool operator==(const CurseForgeFiles&, const CurseForgeFiles&) = default;
};
OLVEX_RECORD_DECLARE(CurseForgeFiles)

}  // namespace olvex::instance::version
