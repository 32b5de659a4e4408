#pragma once
// The user's custom background images, in "UserContent/Backgrounds" under the application data
// folder (the same folder for portable and per-user builds; the listing never creates it).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace olvex::launcher_config {

inline constexpr std::string_view kBackgroundsFolder = "UserContent/Backgrounds";

// File names (as found, case kept, in directory order) whose extension is jpg, jpeg, png, gif
// or webp in any case. A missing folder is an empty list; a folder that cannot be opened
// answers the system's text. Entries are not filtered by type.
utils::Result<std::vector<std::string>, std::string> list_custom_backgrounds(const std::filesystem::path& app_data_dir);

}  // namespace olvex::launcher_config
