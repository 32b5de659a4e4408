#pragma once
// One world of an instance's world list: a sub-folder of its saves folder whose "level.dat"
// reads. Only four fields of the level data are shown, but the whole record is decoded, so a
// world whose player does not decode is left out like any other unreadable world.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "instance/helpers/world/level_data.hpp"
#include "utils/codec/declare.hpp"

namespace olvex::instance::helpers::world {

struct WorldInfo {
  std::string name;
  std::int64_t last_played_at = 0;  // seconds since the Unix epoch
  std::optional<std::string> difficulty;
  std::string gamemode;
  std::string icon_src;  // the path of "icon.png" in the folder, whether or not it exists
  std::string dir_path;
};
OLVEX_RECORD_DECLARE(WorldInfo)

// The item of a world folder whose level data is `level`; nothing when its difficulty index
// is above 4 or its "GameType" outside 0 to 3. `report_difficulty` is false for game versions
// older than 14w02a, whose worlds all show a null difficulty.
std::optional<WorldInfo> world_info_of(const std::filesystem::path& folder, const LevelData& level,
                                       bool report_difficulty);

// The worlds among `folders` (in their order), each read with read_level_dat; unreadable
// ones are left out.
std::vector<WorldInfo> read_worlds(const std::vector<std::filesystem::path>& folders, bool report_difficulty);

}  // namespace olvex::instance::helpers::world
