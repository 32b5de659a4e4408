#pragma once
// GameDirectory: one entry of "localGameDirectories", a folder in the Minecraft layout where
// instances live, and the "directory" argument of the instance commands. Unlike the other
// records of the configuration it has no default: both members are required and no other key
// is allowed.

#include <filesystem>
#include <string>
#include <string_view>

#include "utils/codec/declare.hpp"

namespace olvex::launcher_config {

// The launcher's own entries, known by name.
inline constexpr std::string_view kCurrentDirName = "CURRENT_DIR";        // ".minecraft" beside the executable
inline constexpr std::string_view kAppDataSubdirName = "APP_DATA_SUBDIR";  // ".minecraft" in the data folder
inline constexpr std::string_view kOfficialDirName = "OFFICIAL_DIR";       // the official launcher's folder

struct GameDirectory {
  std::string name;
  std::filesystem::path dir;
  friend bool operator==(const GameDirectory&, const GameDirectory&) = default;
};
OLVEX_RECORD_DECLARE(GameDirectory)

}  // namespace olvex::launcher_config
