/*
 * Decodes a world's "level.dat" in three layers, each usable alone: read_level_dat loads the
 * bytes, decode_level_dat inflates them and decode_level_nbt reads the root tag and its "Data"
 * compound. An error in an inner layer is passed out unchanged, and no partly filled LevelData is
 * returned.
 */
#include "instance/helpers/world/level_data.hpp"

#include <fstream>

#include "utils/nbt/compression.hpp"
#include "utils/nbt/record.hpp"

namespace olvex::instance::helpers::world {

using nbt::field;
using nbt::Required;
using L = LevelData;

namespace {

// Stands for the unnamed outer compound, so that "Data" is found by the same record decoding as
// the keys below it.
struct LevelRoot {
  LevelData data;
};

}  // namespace

// The Required marks bind only inside a "Version" compound: LevelData does not require that key,
// so a world without it keeps the default LevelVersion. The keys "version" and "Version" differ in
// case alone and fill different members.
OLVEX_NBT_RECORD_DEFINE(LevelVersion, field("Id", &LevelVersion::id, Required),
                        field("Name", &LevelVersion::name, Required), field("Series", &LevelVersion::series),
                        field("Snapshot", &LevelVersion::snapshot, Required))

OLVEX_NBT_RECORD_DEFINE(
    LevelData, field("allowCommands", &L::allow_commands), field("BorderCenterX", &L::border_center_x),
    field("BorderCenterZ", &L::border_center_z), field("BorderDamagePerBlock", &L::border_damage_per_block),
    field("BorderSafeZone", &L::border_safe_zone), field("BorderSize", &L::border_size),
    field("BorderSizeLerpTarget", &L::border_size_lerp_target), field("BorderSizeLerpTime", &L::border_size_lerp_time),
    field("BorderWarningBlocks", &L::border_warning_blocks), field("BorderWarningTime", &L::border_warning_time),
    field("ClearWeatherTime", &L::clear_weather_time), field("DataVersion", &L::data_version),
    field("Daytime", &L::daytime), field("Difficulty", &L::difficulty),
    field("DifficultyLocked", &L::difficulty_locked), field("GameRules", &L::game_rules),
    field("GameType", &L::game_type), field("hardcore", &L::hardcore), field("initialized", &L::initialized),
    field("LastPlayed", &L::last_played), field("LevelName", &L::level_name), field("MapFeatures", &L::map_features),
    field("Player", &L::player), field("rainTime", &L::rain_time), field("raining", &L::raining),
    field("RandomSeed", &L::random_seed), field("SpawnX", &L::spawn_x), field("SpawnY", &L::spawn_y),
    field("SpawnZ", &L::spawn_z), field("thundering", &L::thundering), field("thunderTime", &L::thunder_time),
    field("Time", &L::time), field("version", &L::version), field("Version", &L::level_version),
    field("WanderingTraderSpawnChance", &L::wandering_trader_spawn_chance),
    field("WanderingTraderSpawnDelay", &L::wandering_trader_spawn_delay), field("WasModded", &L::was_modded))

namespace {
// "Data" is the one thing the root must hold; without it the decode fails instead of answering a
// world of defaults.
OLVEX_NBT_RECORD_DEFINE(LevelRoot, field("Data", &LevelRoot::data, Required))
}  // namespace

utils::Result<LevelData, utils::NbtError> decode_level_nbt(std::string_view content) {
  nbt::Reader reader(content);
  // Any first byte but a Compound kind, an invalid one included, is no root tag.
  OLVEX_TRY(const std::int8_t first, reader.i8());
  const auto kind = static_cast<std::uint8_t>(first);
  if (kind != nbt::tag::Compound) return utils::fail(utils::NbtError::of_kind(utils::NbtErrorKind::MissingRootTag));
  // The name is not used, but it lies between the kind byte and the compound's content, so it has
  // to be read to bring the reader to the first field.
  OLVEX_TRY(const std::string root_name, reader.text());
  (void)root_name;
  LevelRoot root;
  OLVEX_CHECK(olvex_nbt_decode(reader, root));
  return std::move(root.data);
}

utils::Result<LevelData, utils::NbtError> decode_level_dat(std::string_view file_bytes) {
  OLVEX_TRY(const std::string content, nbt::decompress(file_bytes, nbt::Compression::Gzip));
  return decode_level_nbt(content);
}

utils::Result<LevelData, utils::NbtError> read_level_dat(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return utils::fail(utils::NbtError::io_error(utils::IoError::last_os_error()));
  std::string bytes;
  char buffer[1 << 15];
  // The last read usually falls short and fails the stream, yet gcount still tells how much
  // arrived. A file of 40000 bytes gives 32768, then 7232 with the stream failed, then 0, which
  // ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each piece, so an oversized file is given up at most one buffer past the limit
    // rather than loaded whole.
    if (bytes.size() > nbt::kMaxInflatedSize) {
      return utils::fail(utils::NbtError::custom("level.dat larger than the NBT size limit"));
    }
  }
  // End of file also fails the stream; only bad() tells a real read error from it.
  if (in.bad()) return utils::fail(utils::NbtError::io_error(utils::IoError::last_os_error()));
  return decode_level_dat(bytes);
}

}  // namespace olvex::instance::helpers::world
