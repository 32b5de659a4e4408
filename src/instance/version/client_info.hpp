#pragma once
// McClientInfo: the version JSON of a game version, of a loader profile or of a component
// patch, as found at versions/<name>/<name>.json, served at a version's URL and shipped inside
// loader installers. One reader and two writers (pretty for files, compact for the pages)
// serve every path that touches a version file, so what one path writes any other reads back
// unchanged. A record read from a file is written back as the file had it: keys the record
// does not know keep their values and places, and every key keeps its order; what the
// launcher changed, and members the file lacked (after the file's keys), are the difference.
// A record made in code is written in declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/version/arguments.hpp"
#include "instance/version/asset_index.hpp"
#include "instance/version/downloads.hpp"
#include "instance/version/libraries.hpp"
#include "utils/codec/declare.hpp"
#include "utils/codec/kept_keys.hpp"
#include "utils/json/json_error.hpp"

namespace olvex::instance::version {

// The Java runtime a version asks for.
struct JavaVersion {
  std::string component;
  std::int32_t major_version = 0;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const JavaVersion&, const JavaVersion&) = default;
};
OLVEX_RECORD_DECLARE(JavaVersion)

// The component profile of a version assembled from MultiMC components. "compatibleJavaName"
// is always written, as null when absent.
struct ComponentLaunchProfile {
  std::string platform;
  std::vector<std::int32_t> compatible_java_majors;
  std::optional<std::string> compatible_java_name;
  // Further files fetched like library artifacts.
  std::vector<DownloadsArtifact> maven_files;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const ComponentLaunchProfile&, const ComponentLaunchProfile&) = default;
};
OLVEX_RECORD_DECLARE(ComponentLaunchProfile)

// Members in the order of the file's keys; absent optional members and an empty patch list
// are left out by both writers, every other member is always written.
struct McClientInfo {
  std::string id;
  std::optional<std::string> version;     // of the component a patch records
  std::optional<std::int64_t> priority;   // of a patch
  std::optional<std::string> inherits_from;
  std::optional<LaunchArgumentTemplate> arguments;
  std::optional<std::string> minecraft_arguments;
  AssetIndexInfo asset_index;
  std::string assets;
  DownloadsMap downloads;
  std::vector<LibrariesValue> libraries;
  Logging logging;
  std::optional<JavaVersion> java_version;
  std::string type;
  std::string time;          // kept as text, never parsed
  std::string release_time;  // kept as text, never parsed
  std::int64_t minimum_launcher_version = 0;
  std::vector<McClientInfo> patches;
  std::optional<std::string> main_class;
  std::optional<std::string> jar;
  std::optional<std::string> client_version;
  std::optional<ComponentLaunchProfile> component_profile;

  // The keys of the file beyond these members, and their order.
  codec::KeptKeys kept_keys;

  friend bool operator==(const McClientInfo&, const McClientInfo&) = default;
};
OLVEX_RECORD_DECLARE(McClientInfo)

// The whole text as one version JSON (white space around it allowed).
json::JsonResult<McClientInfo> read_client_info(std::string_view text);
// Two-space indentation, no line break after the final brace: the form of version files.
std::string write_client_info_pretty(const McClientInfo& info);
// No white space: the form that travels to the pages inside the launching state.
std::string write_client_info_compact(const McClientInfo& info);

}  // namespace olvex::instance::version
