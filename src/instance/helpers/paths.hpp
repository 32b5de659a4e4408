#pragma once
// Where an instance's sub-directories live. Three bases:
// - the version directory: the instance's `version_path`, its folder under "versions";
// - the game root: the version directory's grandparent, the configured game directory;
// - the game directory, where one game run reads and writes: the version directory when the
//   instance is version-isolated, else the game root.
// "assets" and "libraries" are always shared under the game root, the natives folder always
// sits in the version directory, everything else follows the game directory.
//
// An instance is version-isolated when its isolation is locked on, or else when its effective
// game settings (its own when it uses and has them, else the global ones) say so.
//
// Lock order: the instance map's lock, then the launcher configuration's; the by-id lookup
// holds the first while resolving takes the second.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "instance/models/instance.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "platform/platform_profile.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::shell {
class AppHandle;
}
namespace olvex::json {
class Value;
}

namespace olvex::instance {

// Read from the pages by these names exactly ("Mods", or {"Mods": null}).
enum class InstanceSubdirType {
  Assets,               // game root / "assets"
  Libraries,            // game root / "libraries"
  Mods,                 // game directory / "mods"
  NativeLibraries,      // version directory / "natives-<os>-<arch>"
  ResourcePacks,        // game directory / "resourcepacks"
  Root,                 // the game directory itself
  Saves,                // game directory / "saves"
  Schematics,           // game directory / "schematics"
  Screenshots,          // game directory / "screenshots"
  ServerResourcePacks,  // game directory / "server-resource-packs"
  ShaderPacks,          // game directory / "shaderpacks"
};
OLVEX_ENUM_DECLARE(InstanceSubdirType)

bool is_version_isolated(const Instance& instance, const launcher_config::GameConfig& global) noexcept;

// One path per requested kind, in the order asked (duplicates included); a path that does not
// exist is created with its parents, and a failure to create it is left for the caller to meet.
// Nothing when the version directory has no grandparent. The natives folder is named by
// `platform`.
std::optional<std::vector<std::filesystem::path>> resolve_instance_subdir_paths(
    const Instance& instance, const launcher_config::GameConfig& global, std::span<const InstanceSubdirType> kinds,
    const platform::PlatformProfile& platform = platform::current_profile());

// The same with the global settings copied from `config` (null, or a poisoned lock: the default
// settings).
std::optional<std::vector<std::filesystem::path>> get_instance_subdir_paths(
    launcher_config::ManagedLauncherConfig* config, const Instance& instance, std::span<const InstanceSubdirType> kinds,
    const platform::PlatformProfile& platform = platform::current_profile());
std::optional<std::vector<std::filesystem::path>> get_instance_subdir_paths(const shell::AppHandle& app,
                                                                            const Instance& instance,
                                                                            std::span<const InstanceSubdirType> kinds);

// The path of one kind for the instance of that id in the map, resolved under the map's lock.
// Nothing when the map does not hold the id (it is not rescanned), its lock is poisoned, or the
// path cannot be built; callers answer INSTANCE_NOT_FOUND_BY_ID.
std::optional<std::filesystem::path> get_instance_subdir_path_by_id(
    ManagedInstanceMap& instances, launcher_config::ManagedLauncherConfig* config, std::string_view id,
    InstanceSubdirType kind, const platform::PlatformProfile& platform = platform::current_profile());
std::optional<std::filesystem::path> get_instance_subdir_path_by_id(const shell::AppHandle& app, std::string_view id,
                                                                    InstanceSubdirType kind);

// A kind from a command argument's value: a name as above, or an object whose one key is a
// name and whose value is null. Anything else fails with the reader's message, which for an
// unknown name lists the eleven names.
json::JsonResult<InstanceSubdirType> instance_subdir_type_from_arg(const json::Value& value);

}  // namespace olvex::instance
