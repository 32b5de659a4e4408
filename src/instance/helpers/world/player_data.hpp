#pragma once
// The single-player character a world's level data carries under "Player". Keys are the NBT
// keys as the game spells them ("PersistantId", "AbsorbtionAmount"), and the same names reach
// the pages. "EnderItems" holds item stacks like "Inventory", so a filled ender chest decodes.

#include <cstdint>
#include <optional>
#include <vector>

#include "instance/helpers/world/item_stack.hpp"
#include "utils/json/value.hpp"
#include "utils/nbt/record_declare.hpp"

namespace olvex::instance::helpers::world {

struct PlayerAbilities {
  std::uint8_t invulnerable = 0;  // required
  std::uint8_t instabuild = 0;    // required
  std::uint8_t flying = 0;        // required
  std::optional<float> fly_speed;
  std::optional<float> walk_speed;
  std::optional<std::uint8_t> may_build;
  std::optional<std::uint8_t> mayfly;
};
OLVEX_NBT_RECORD_DECLARE(PlayerAbilities)

struct PlayerData {
  std::int64_t data_version = 0;
  std::optional<std::int32_t> persistant_id;
  std::int64_t player_game_type = 0;
  PlayerAbilities abilities;
  std::optional<std::int64_t> score;
  json::Value dimension;
  bool on_ground = false;
  float fall_distance = 0;
  std::vector<double> motion;
  std::vector<double> position;
  std::vector<float> rotation;
  std::int32_t spawn_x = 0;
  std::int32_t spawn_y = 0;
  std::int32_t spawn_z = 0;
  std::optional<std::uint8_t> spawn_forced;
  std::optional<std::int32_t> portal_cooldown;
  std::optional<std::uint8_t> invulnerable;
  std::optional<std::int16_t> attack_time;
  std::int16_t hurt_time = 0;
  std::optional<std::int32_t> hurt_by_timestamp;
  std::uint8_t sleeping = 0;
  std::int16_t sleep_timer = 0;
  std::int32_t food_level = 0;
  std::int32_t food_tick_timer = 0;
  float food_saturation_level = 0;
  float food_exhaustion_level = 0;
  std::int16_t fire = 0;
  std::int16_t air = 0;
  float xp_p = 0;
  std::int32_t xp_level = 0;
  std::int32_t xp_total = 0;
  std::optional<std::int32_t> xp_seed;
  std::vector<ItemStack> inventory;
  std::vector<ItemStack> ender_items;
  std::optional<std::int32_t> selected_item_slot;
  std::optional<ItemStack> selected_item;
  std::optional<std::int64_t> uuid_least;
  std::optional<std::int64_t> uuid_most;
  std::optional<float> absorbtion_amount;
  std::optional<std::vector<EntityAttribute>> attributes;
  std::optional<std::vector<StatusEffect>> active_effects;
};
OLVEX_NBT_RECORD_DECLARE(PlayerData)

}  // namespace olvex::instance::helpers::world
