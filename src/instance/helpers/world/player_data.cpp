/*
 * Ties the NBT keys of the player compound to PlayerData and its abilities. The lists of items,
 * attributes and effects are decoded through the records of item_stack.hpp, and the result becomes
 * the `player` member of LevelData. `dimension` is held as a JSON value instead of a fixed number
 * or text type.
 */
#include "instance/helpers/world/player_data.hpp"

#include "utils/nbt/record.hpp"

namespace olvex::instance::helpers::world {

using nbt::field;
using nbt::Required;
using P = PlayerData;
using A = PlayerAbilities;

// PlayerData requires none of its keys, so a player without "abilities" gets the defaults here,
// all flags 0. Once the compound is present, it must hold the three required flags: one missing
// fails the player, with it the whole level data, and read_worlds then leaves the world out. The
// key strings alone decide what is matched, with their uneven case ("mayBuild" but "mayfly"), so
// renaming a member is harmless while respelling a key loses its value.
OLVEX_NBT_RECORD_DEFINE(PlayerAbilities, field("invulnerable", &A::invulnerable, Required),
                        field("instabuild", &A::instabuild, Required), field("flying", &A::flying, Required),
                        field("flySpeed", &A::fly_speed), field("walkSpeed", &A::walk_speed),
                        field("mayBuild", &A::may_build), field("mayfly", &A::mayfly))

OLVEX_NBT_RECORD_DEFINE(
    PlayerData, field("DataVersion", &P::data_version), field("PersistantId", &P::persistant_id),
    field("playerGameType", &P::player_game_type), field("abilities", &P::abilities), field("Score", &P::score),
    field("Dimension", &P::dimension), field("OnGround", &P::on_ground), field("FallDistance", &P::fall_distance),
    field("Motion", &P::motion), field("Position", &P::position), field("Rotation", &P::rotation),
    field("SpawnX", &P::spawn_x), field("SpawnY", &P::spawn_y), field("SpawnZ", &P::spawn_z),
    field("SpawnForced", &P::spawn_forced), field("PortalCooldown", &P::portal_cooldown),
    field("Invulnerable", &P::invulnerable), field("AttackTime", &P::attack_time), field("HurtTime", &P::hurt_time),
    field("HurtByTimestamp", &P::hurt_by_timestamp), field("Sleeping", &P::sleeping),
    field("SleepTimer", &P::sleep_timer), field("FoodLevel", &P::food_level),
    field("foodTickTimer", &P::food_tick_timer), field("foodSaturationLevel", &P::food_saturation_level),
    field("foodExhaustionLevel", &P::food_exhaustion_level), field("Fire", &P::fire), field("Air", &P::air),
    field("XpP", &P::xp_p), field("XpLevel", &P::xp_level), field("XpTotal", &P::xp_total),
    field("XpSeed", &P::xp_seed), field("Inventory", &P::inventory), field("EnderItems", &P::ender_items),
    field("SelectedItemSlot", &P::selected_item_slot), field("SelectedItem", &P::selected_item),
    field("UUIDLeast", &P::uuid_least), field("UUIDMost", &P::uuid_most),
    field("AbsorbtionAmount", &P::absorbtion_amount), field("Attributes", &P::attributes),
    field("ActiveEffects", &P::active_effects))

}  // namespace olvex::instance::helpers::world
