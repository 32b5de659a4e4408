#pragma once
// The records the mod loader code shares with the pages and with the task system: a loader
// version as the lists offer it and the pages send it back (ModLoaderResourceInfo), and the
// names of the task groups an install schedules; and an OptiFine build as its list offers it.
//
// A loader group's name is its kind, "?" and the instance id; the scheduler appends "@" and a
// timestamp: "forge-libraries?<id>@1718000000000".

#include <optional>
#include <string>
#include <string_view>

#include "instance/models/instance.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::helpers::loader {

// JSON keys in this order: "loaderType", "version", "description", "stable", "branch" ("branch"
// always written, null when none). Read from an object (keys in any order, none unknown or
// repeated, all but "branch" required) or from an array of exactly the five values.
struct ModLoaderResourceInfo {
  ModLoaderType loader_type = ModLoaderType::Unknown;
  std::string version;
  std::string description;
  bool stable = false;
  std::optional<std::string> branch;

  friend bool operator==(const ModLoaderResourceInfo&, const ModLoaderResourceInfo&) = default;
};
OLVEX_RECORD_DECLARE(ModLoaderResourceInfo)

// One OptiFine build of the mirror's list, as the pages pick it for a new instance: its file
// name, patch and type. Keys "filename", "patch", "type", all required, others skipped; also
// read from an array of exactly the three texts.
struct OptiFineResourceInfo {
  std::string filename;
  std::string patch;
  std::string type;

  friend bool operator==(const OptiFineResourceInfo&, const OptiFineResourceInfo&) = default;
};
OLVEX_RECORD_DECLARE(OptiFineResourceInfo)

// The installer jar of Forge or NeoForge, and the OptiFine installer archive.
inline constexpr std::string_view kLoaderInstallerGroup = "loader-installer";
inline constexpr std::string_view kOptiFineInstallerGroup = "optifine-installer";
// The libraries each install step needs; the finishing step waits for these.
inline constexpr std::string_view kForgeLibrariesGroup = "forge-libraries";
inline constexpr std::string_view kNeoForgeLibrariesGroup = "neoforge-libraries";
inline constexpr std::string_view kOptiFineLibrariesGroup = "optifine-libraries";

// "<kind>?<instance id>", the name handed to the scheduler.
std::string loader_group_name(std::string_view kind, std::string_view instance_id);

struct LoaderGroupName {
  std::string_view kind;
  std::string_view instance_id;
};

// A scheduled group's name cut at its last "@" (when it has one) and split at its first "?".
// None for a name without "?".
std::optional<LoaderGroupName> split_loader_group_name(std::string_view full_name) noexcept;

// One of the three "-libraries" kinds.
bool is_loader_library_group(std::string_view kind) noexcept;

}  // namespace olvex::instance::helpers::loader
