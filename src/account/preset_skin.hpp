#pragma once
// The preset skins shipped as resources: "assets/skins/steve.png" and "assets/skins/alex.png"
// (and the placeholder "assets/skins/dummy.png"), found with resolve_app_data_path.

#include <filesystem>

#include "account/account_error.hpp"
#include "account/player_info.hpp"
#include "shell/app_handle.hpp"
#include "utils/path_helpers.hpp"
#include "utils/result.hpp"

namespace olvex::account {

// A SKIN of that preset: the picture as RGBA, Default for steve and Slim for alex, the preset
// set, no source hash. TEXTURE_ERROR when the resource cannot be found, read or decoded.
utils::Result<Texture, AccountError> load_preset_skin(const utils::AppDirectories& dirs, PresetRole role);
utils::Result<Texture, AccountError> load_preset_skin(const shell::AppHandle& app, PresetRole role);

}  // namespace olvex::account
