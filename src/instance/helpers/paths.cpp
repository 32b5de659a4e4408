/*
 * Turns an instance and a list of directory kinds into paths on disk, creating the directories
 * that are absent. The lookups by id find the instance in the shared map and pass it on; the next
 * layer reads the global settings, and the resolver then derives the base directories and builds
 * one path per kind. Isolation is decided once per call, so paths from one call agree with each
 * other. The overloads that take the application handle only fetch the shared state and forward.
 */
#include "instance/helpers/paths.hpp"

#include <system_error>

#include "shell/app_handle.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/enumeration.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance {

namespace fs = std::filesystem;

// A command argument is matched against these strings, so changing one breaks the callers that
// send it, while an enumerator can be renamed freely on the C++ side.
OLVEX_ENUM_DEFINE(InstanceSubdirType, variant("Assets", InstanceSubdirType::Assets),
                  variant("Libraries", InstanceSubdirType::Libraries), variant("Mods", InstanceSubdirType::Mods),
                  variant("NativeLibraries", InstanceSubdirType::NativeLibraries),
                  variant("ResourcePacks", InstanceSubdirType::ResourcePacks),
                  variant("Root", InstanceSubdirType::Root), variant("Saves", InstanceSubdirType::Saves),
                  variant("Schematics", InstanceSubdirType::Schematics),
                  variant("Screenshots", InstanceSubdirType::Screenshots),
                  variant("ServerResourcePacks", InstanceSubdirType::ServerResourcePacks),
                  variant("ShaderPacks", InstanceSubdirType::ShaderPacks));

namespace {

// Only joins names and touches no disk. The caller has already settled isolation, so `game_dir`
// equals either `version_dir` or `game_root` here.
fs::path subdir_path(InstanceSubdirType kind, const fs::path& version_dir, const fs::path& game_root,
                     const fs::path& game_dir, const platform::PlatformProfile& platform) {
  switch (kind) {
    case InstanceSubdirType::Assets: return game_root / "assets";
    case InstanceSubdirType::Libraries: return game_root / "libraries";
    case InstanceSubdirType::Mods: return game_dir / "mods";
    case InstanceSubdirType::NativeLibraries: return version_dir / platform.natives_folder_name();
    case InstanceSubdirType::ResourcePacks: return game_dir / "resourcepacks";
    case InstanceSubdirType::Root: return game_dir;
    case InstanceSubdirType::Saves: return game_dir / "saves";
    case InstanceSubdirType::Schematics: return game_dir / "schematics";
    case InstanceSubdirType::Screenshots: return game_dir / "screenshots";
    case InstanceSubdirType::ServerResourcePacks: return game_dir / "server-resource-packs";
    case InstanceSubdirType::ShaderPacks: return game_dir / "shaderpacks";
  }
  // Reached only by a value outside the enumerators, which then gets the same path as `Root`.
  return game_dir;
}

// Returns the settings by value, so resolving works on its own copy and a null `config` needs no
// special case further on.
launcher_config::GameConfig global_settings(launcher_config::ManagedLauncherConfig* config) {
  if (config == nullptr) return launcher_config::GameConfig{};
  return launcher_config::get_global_game_config(*config);
}

}  // namespace

bool is_version_isolated(const Instance& instance, const launcher_config::GameConfig& global) noexcept {
  if (instance.isolation_locked) return true;
  // The instance's own settings replace the global ones as a whole here: when they are present,
  // the global isolation flag is not consulted.
  const launcher_config::GameConfig* own = own_game_config(instance);
  return (own != nullptr ? *own : global).version_isolation;
}

std::optional<std::vector<fs::path>> resolve_instance_subdir_paths(const Instance& instance,
                                                                   const launcher_config::GameConfig& global,
                                                                   std::span<const InstanceSubdirType> kinds,
                                                                   const platform::PlatformProfile& platform) {
  const fs::path& version_dir = instance.version_path;
  // Both parents must exist before they are used. "/games/mc/versions/1.20" gives
  // "/games/mc/versions" and then the game root "/games/mc"; the relative path "versions/1.20"
  // gives "versions", which has no parent, so the result is nothing.
  if (!version_dir.has_parent_path()) return std::nullopt;
  const fs::path versions = version_dir.parent_path();
  if (!versions.has_parent_path()) return std::nullopt;
  const fs::path game_root = versions.parent_path();
  // Both choices are const paths that outlive the loop, so the reference binds to one of them
  // without a copy.
  const fs::path& game_dir = is_version_isolated(instance, global) ? version_dir : game_root;

  std::vector<fs::path> paths;
  paths.reserve(kinds.size());
  for (InstanceSubdirType kind : kinds) {
    fs::path path = subdir_path(kind, version_dir, game_root, game_dir, platform);
    std::error_code ec;
    // Whatever already has the name counts as existing, even a plain file or a link without a
    // target, and is left alone. The error code overloads keep a failure from throwing, so the
    // remaining kinds are still resolved.
    if (!fs::exists(fs::symlink_status(path, ec))) fs::create_directories(path, ec);  // its failure shows later
    paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<std::vector<fs::path>> get_instance_subdir_paths(launcher_config::ManagedLauncherConfig* config,
                                                               const Instance& instance,
                                                               std::span<const InstanceSubdirType> kinds,
                                                               const platform::PlatformProfile& platform) {
  const fs::path& version_dir = instance.version_path;
  // Repeats the resolver's own test so that a path without a grandparent returns before the global
  // settings are read.
  if (!version_dir.has_parent_path() || !version_dir.parent_path().has_parent_path()) return std::nullopt;
  return resolve_instance_subdir_paths(instance, global_settings(config), kinds, platform);
}

std::optional<std::vector<fs::path>> get_instance_subdir_paths(const shell::AppHandle& app, const Instance& instance,
                                                               std::span<const InstanceSubdirType> kinds) {
  return get_instance_subdir_paths(app.try_state<launcher_config::ManagedLauncherConfig>(), instance, kinds);
}

std::optional<fs::path> get_instance_subdir_path_by_id(ManagedInstanceMap& instances,
                                                       launcher_config::ManagedLauncherConfig* config,
                                                       std::string_view id, InstanceSubdirType kind,
                                                       const platform::PlatformProfile& platform) {
  // The lock is held until the function returns, because `found->second` refers to an instance
  // inside the map while its path is being resolved.
  auto locked = instances.lock();
  if (!locked) return std::nullopt;
  const auto found = (*locked)->find(std::string(id));
  if (found == (*locked)->end()) return std::nullopt;
  // A single kind goes in, so a successful result holds exactly one path and `front()` is valid.
  const InstanceSubdirType one[] = {kind};
  auto paths = get_instance_subdir_paths(config, found->second, one, platform);
  if (!paths) return std::nullopt;
  return std::move(paths->front());
}

std::optional<fs::path> get_instance_subdir_path_by_id(const shell::AppHandle& app, std::string_view id,
                                                       InstanceSubdirType kind) {
  auto* instances = app.try_state<ManagedInstanceMap>();
  // Without a map there is nothing to look up, whereas a null configuration is passed on and
  // replaced by default settings.
  if (instances == nullptr) return std::nullopt;
  return get_instance_subdir_path_by_id(*instances, app.try_state<launcher_config::ManagedLauncherConfig>(), id, kind);
}

json::JsonResult<InstanceSubdirType> instance_subdir_type_from_arg(const json::Value& value) {
  InstanceSubdirType kind{};
  // A decoding error returns from here, so the initial value of `kind` is not handed out in place
  // of a failed read.
  OLVEX_CHECK(codec::decode_value(value, kind));
  return kind;
}

}  // namespace olvex::instance
