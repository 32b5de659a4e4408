#pragma once
// Registers the settings page's upkeep commands, all spawned: export_launcher_config and
// import_launcher_config (config_sharing.hpp), clear_download_cache (download_cache.hpp) and
// check_game_directory (game_directory_check.hpp). The custom backgrounds register with the
// configuration (launcher_config/background_commands.hpp).

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::lib::settings {

void register_settings_commands(shell::CommandRegistry& commands);

}  // namespace olvex::lib::settings
