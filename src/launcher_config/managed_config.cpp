#include "launcher_config/managed_config.hpp"

#include "launcher_config/config_file.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/setup.hpp"
#include "shell/app_handle.hpp"

namespace olvex::launcher_config {

utils::Result<LauncherConfig, utils::OlvexError> get_launcher_config(const shell::AppHandle& app) {
  return get_launcher_config(app.state<ManagedLauncherConfig>());
}

GameConfig get_global_game_config(const shell::AppHandle& app) {
  return get_global_game_config(app.state<ManagedLauncherConfig>());
}

const std::filesystem::path& get_launcher_config_path(const shell::AppHandle& app) {
  return app.state<LauncherConfigSite>().config_path;
}

utils::Result<void, utils::IoError> save_launcher_config(const shell::AppHandle& app, const LauncherConfig& config) {
  return save_launcher_config(config, get_launcher_config_path(app));
}

utils::Result<void, utils::OlvexError> update_launcher_config_partial(LauncherConfig& config,
                                                                      const shell::AppHandle& app,
                                                                      std::string_view key_path,
                                                                      std::string_view value_text) {
  AppEventSink events(app);
  return update_launcher_config_partial(config, events, key_path, value_text);
}

}  // namespace olvex::launcher_config
