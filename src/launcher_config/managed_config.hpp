#pragma once
// The configuration as other subsystems reach it through the application handle: the managed
// record and its site (registered by set-up, setup.hpp), a copy of it, its save, and the
// key-path update whose event goes to every page.
//
//   auto guard = app.state<ManagedLauncherConfig>().lock();   // answer the poison text on failure
//   OLVEX_CHECK(update_launcher_config_partial(**guard, app, kSelectedPlayerIdPath, json_string_text(id)));
//   OLVEX_CHECK(save_launcher_config(app, **guard));

#include <filesystem>
#include <string_view>

#include "launcher_config/launcher_config.hpp"
#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_config {

utils::Result<LauncherConfig, utils::OlvexError> get_launcher_config(const shell::AppHandle& app);
GameConfig get_global_game_config(const shell::AppHandle& app);

// The path of "olvex.conf.json" for this run.
const std::filesystem::path& get_launcher_config_path(const shell::AppHandle& app);

// The save of config_file.hpp to this run's path. The caller holds the configuration lock.
utils::Result<void, utils::IoError> save_launcher_config(const shell::AppHandle& app, const LauncherConfig& config);

// The key-path update with its event through the shell. The caller holds the lock and saves.
utils::Result<void, utils::OlvexError> update_launcher_config_partial(LauncherConfig& config,
                                                                      const shell::AppHandle& app,
                                                                      std::string_view key_path,
                                                                      std::string_view value_text);

}  // namespace olvex::launcher_config
