#pragma once
// A world's level data: the "Data" compound of its "level.dat", a gzip stream of NBT. The
// whole record, player included, is decoded on every read; keys are the NBT keys, which are
// also the JSON keys the pages show in the level-data viewer.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "instance/helpers/world/player_data.hpp"
#include "utils/nbt/record_declare.hpp"
#include "utils/nbt_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::helpers::world {

struct LevelVersion {
  std::int32_t id = 0;                // "Id", required
  std::string name;                   // "Name", required
  std::optional<std::string> series;  // "Series"
  bool snapshot = false;              // "Snapshot", required
};
OLVEX_NBT_RECORD_DECLARE(LevelVersion)

struct LevelData {
  std::optional<std::uint8_t> allow_commands;
  std::optional<double> border_center_x;
  std::optional<double> border_center_z;
  std::optional<double> border_damage_per_block;
  std::optional<double> border_safe_zone;
  std::optional<double> border_size;
  std::optional<double> border_size_lerp_target;
  std::optional<std::int64_t> border_size_lerp_time;
  std::optional<double> border_warning_blocks;
  std::optional<double> border_warning_time;
  std::int64_t clear_weather_time = 0;
  std::int64_t data_version = 0;
  std::int64_t daytime = 0;
  std::optional<std::uint8_t> difficulty;
  std::optional<bool> difficulty_locked;
  std::map<std::string, std::string> game_rules;
  std::int64_t game_type = 0;
  bool hardcore = false;
  bool initialized = false;
  std::int64_t last_played = 0;  // milliseconds since the Unix epoch
  std::string level_name;
  std::optional<bool> map_features;
  PlayerData player;
  std::int64_t rain_time = 0;
  bool raining = false;
  std::int64_t random_seed = 0;
  std::int64_t spawn_x = 0;
  std::int64_t spawn_y = 0;
  std::int64_t spawn_z = 0;
  std::uint8_t thundering = 0;
  std::int64_t thunder_time = 0;
  std::int64_t time = 0;
  std::int64_t version = 0;  // "version"; "Version" is the compound below
  LevelVersion level_version;
  std::int64_t wandering_trader_spawn_chance = 0;
  std::int64_t wandering_trader_spawn_delay = 0;
  std::uint8_t was_modded = 0;
};
OLVEX_NBT_RECORD_DECLARE(LevelData)

// The level data of NBT content (already inflated): a named root Compound holding "Data".
utils::Result<LevelData, utils::NbtError> decode_level_nbt(std::string_view content);
// The level data of a whole "level.dat" file's bytes: gzip only, at most 64 MiB inflated.
utils::Result<LevelData, utils::NbtError> decode_level_dat(std::string_view file_bytes);
// Reads the file whole and decodes it.
utils::Result<LevelData, utils::NbtError> read_level_dat(const std::filesystem::path& path);

}  // namespace olvex::instance::helpers::world
