#include "launcher_config/setup.hpp"

#include <chrono>

#include "platform/app_paths.hpp"
#include "platform/executable_path.hpp"
#include "platform/os_info.hpp"
#include "shell/app_handle.hpp"
#include "utils/path_helpers.hpp"

#ifndef OLVEX_VERSION
#define OLVEX_VERSION ""
#endif

namespace olvex::launcher_config {

utils::Result<SetupConfig, utils::OlvexError> load_launcher_config_for_setup(const ConfigLocation& location,
                                                                           const NormaliseContext& context,
                                                                           std::int64_t now_unix_seconds,
                                                                           utils::FileOps& ops) {
  LoadedConfig loaded = load_launcher_config(location, now_unix_seconds, ops);
  OLVEX_CHECK(post_load_launcher_config(loaded.config, context));
  // An unreadable file that could not be kept aside stays where it is: the defaults run from
  // memory rather than destroy the only copy of the user's settings.
  const bool only_copy = loaded.origin == LoadOrigin::Unreadable && loaded.backup_path.empty();
  if (!only_copy) {
    OLVEX_CHECK(save_launcher_config(loaded.config, location.config_path(), ops));
  }
  return SetupConfig{std::move(loaded.config), loaded.origin, location.config_path(), std::move(loaded.backup_path),
                     context};
}

NormaliseContext normalise_context_for_process(const platform::AppPaths& paths,
                                               const std::filesystem::path& app_data_dir, bool portable) {
  NormaliseContext context;
  context.profile = platform::current_profile();
  context.portable = portable;
  context.exe_path = paths.executable_path();
  context.launcher_dir = paths.executable_dir();
  context.app_data_dir = app_data_dir;
  context.app_cache_dir = paths.app_cache_dir();
  if (auto home = paths.home_dir()) context.official_base = *home;
  context.temp_dir = paths.temp_dir();
  context.app_version = OLVEX_VERSION;
  context.platform_version = platform::read_os_info().version_text();
  return context;
}

utils::Result<SetupConfig, utils::OlvexError> load_launcher_config_for_setup(const platform::AppPaths& paths,
                                                                           const std::filesystem::path& app_data_dir) {
  const bool portable = static_cast<bool>(utils::IS_PORTABLE);
  const ConfigLocation location = config_location(portable, paths.executable_dir(), app_data_dir);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return load_launcher_config_for_setup(location, normalise_context_for_process(paths, app_data_dir, portable), now);
}

void manage_launcher_config(const shell::AppHandle& app, SetupConfig loaded) {
  app.managed().emplace<ManagedLauncherConfig>(std::move(loaded.config));
  app.manage(LauncherConfigSite{std::move(loaded.config_path), std::move(loaded.normalise)});
}

}  // namespace olvex::launcher_config
