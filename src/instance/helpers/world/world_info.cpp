/*
 * Builds the world list: read_worlds decodes the level data of each folder and world_info_of turns
 * it into the item shown. Names, icon and path come from the folder, the rest from the level data.
 */
#include "instance/helpers/world/world_info.hpp"

#include <array>
#include <string_view>

#include "utils/codec/record.hpp"

namespace olvex::instance::helpers::world {

OLVEX_RECORD_DEFINE(WorldInfo, "WorldInfo", Lenient, field("name", &WorldInfo::name, Defaulted),
                    field("lastPlayedAt", &WorldInfo::last_played_at, Defaulted),
                    field("difficulty", &WorldInfo::difficulty, Optional),
                    field("gamemode", &WorldInfo::gamemode, Defaulted),
                    field("iconSrc", &WorldInfo::icon_src, Defaulted),
                    field("dirPath", &WorldInfo::dir_path, Defaulted));

namespace {

// Indexed by the stored difficulty; the fifth name is reached through the hardcore flag.
constexpr std::array<std::string_view, 5> kDifficultyNames = {"peaceful", "easy", "normal", "hard", "hardcore"};
constexpr std::array<std::string_view, 4> kGamemodeNames = {"survival", "creative", "adventure", "spectator"};

}  // namespace

std::optional<WorldInfo> world_info_of(const std::filesystem::path& folder, const LevelData& level,
                                       bool report_difficulty) {
  // Hardcore wins over the stored difficulty, so a hardcore world with difficulty 1 shows
  // "hardcore". A world that stores none counts as 2, "normal".
  const unsigned difficulty = level.hardcore ? 4u : level.difficulty.value_or(2);
  // Checked even when the difficulty is not reported, so an index of 7 drops the world either way.
  if (difficulty >= kDifficultyNames.size()) return std::nullopt;
  // Tested while still signed: -1 cast to size_t would be a huge index.
  if (level.game_type < 0 || level.game_type >= static_cast<std::int64_t>(kGamemodeNames.size())) return std::nullopt;
  WorldInfo info;
  info.name = folder.filename().string();
  // Milliseconds to whole seconds: 1700000000999 gives 1700000000.
  info.last_played_at = level.last_played / 1000;
  if (report_difficulty) info.difficulty = std::string(kDifficultyNames[difficulty]);
  info.gamemode = std::string(kGamemodeNames[static_cast<std::size_t>(level.game_type)]);
  info.icon_src = (folder / "icon.png").string();
  info.dir_path = folder.string();
  return info;
}

std::vector<WorldInfo> read_worlds(const std::vector<std::filesystem::path>& folders, bool report_difficulty) {
  std::vector<WorldInfo> worlds;
  for (const auto& folder : folders) {
    auto level = read_level_dat(folder / "level.dat");
    if (!level) continue;
    if (auto info = world_info_of(folder, *level, report_difficulty)) worlds.push_back(std::move(*info));
  }
  return worlds;
}

}  // namespace olvex::instance::helpers::world
