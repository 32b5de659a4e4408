#pragma once
// post_load_launcher_config: what every freshly loaded or freshly defaulted configuration goes
// through before use, at start and at each restore: the download cache folder is settled, the
// background normalised, the game directories filled and pointed at their built-in folders,
// the portable build's archive extracted, the discover sources reset and the basic information
// rebuilt.

#include <filesystem>
#include <optional>
#include <string>

#include "launcher_config/appearance_config.hpp"
#include "launcher_config/basic_info.hpp"
#include "launcher_config/launcher_config.hpp"
#include "platform/platform_profile.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launcher_config {

// Everything the normalisation reads from the running system. The running launcher builds it
// with normalise_context_for_process (platform/app_paths); tests give fixed folders and the
// Windows profile to check the Windows literals.
struct NormaliseContext {
  platform::PlatformProfile profile;
  bool portable = false;
  std::filesystem::path exe_path;
  // The folder holding the executable.
  std::filesystem::path launcher_dir;
  std::filesystem::path app_data_dir;
  // The per-application cache folder, or the resolver's error text.
  utils::Result<std::filesystem::path, std::string> app_cache_dir = std::filesystem::path();
  // Where the official launcher keeps ".minecraft": the roaming application data folder on
  // Windows, the home folder on Linux; none when it cannot be resolved.
  std::optional<std::filesystem::path> official_base;
  std::optional<std::filesystem::path> temp_dir;
  std::string app_version;
  std::string platform_version;
  // The custom backgrounds; empty means list_custom_backgrounds of app_data_dir.
  BackgroundLister list_backgrounds;
  // Empty means the process's generator.
  RandomIndex random_index;
};

// The official launcher's game folder: official_base joined with ".minecraft", or the default
// user's one when the base cannot be resolved.
std::filesystem::path official_game_dir(const NormaliseContext& context);

// Fails only when the download cache folder can be neither kept nor set to the default one.
utils::Result<void, utils::OlvexError> post_load_launcher_config(LauncherConfig& config,
                                                                 const NormaliseContext& context);

// The values collect_basic_info is given for this context.
BasicInfoSources basic_info_sources(const NormaliseContext& context);

}  // namespace olvex::launcher_config
