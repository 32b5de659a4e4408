#pragma once
// The records a player holds in lists: item stacks with their tag, display name and
// enchantments, attributes with their modifiers, and active status effects. Each is decoded
// from one NBT compound and travels to the pages as an object whose keys are the NBT keys.
// Only the keys listed are read: items in later layouts ("id", "count", "components") decode
// to the defaults of the keys they lack.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/nbt/record_declare.hpp"

namespace olvex::instance::helpers::world {

struct ItemDisplay {
  std::string name;  // "Name"
};
OLVEX_NBT_RECORD_DECLARE(ItemDisplay)

struct ItemEnchantment {
  std::int16_t id = 0;   // "Id"
  std::int16_t lvl = 0;  // "lvl"
};
OLVEX_NBT_RECORD_DECLARE(ItemEnchantment)

struct ItemTag {
  std::optional<ItemDisplay> display;      // "Display"
  std::optional<std::int32_t> repair_cost;  // "RepairCost"
  std::vector<ItemEnchantment> ench;        // "ench"
};
OLVEX_NBT_RECORD_DECLARE(ItemTag)

struct ItemStack {
  std::string id;                    // "Id"
  std::optional<std::uint8_t> slot;  // "Slot"
  std::uint8_t count = 0;            // "Count"
  std::int16_t damage = 0;           // "Damage"
  std::optional<ItemTag> tag;        // "tag"
};
OLVEX_NBT_RECORD_DECLARE(ItemStack)

struct AttributeModifier {
  std::string name;             // "Name"
  double amount = 0;            // "Amount"
  std::int32_t operation = 0;   // "Operation"
  std::int64_t uuid_least = 0;  // "UUIDLeast"
  std::int64_t uuid_most = 0;   // "UUIDMost"
};
OLVEX_NBT_RECORD_DECLARE(AttributeModifier)

struct EntityAttribute {
  std::string name;                                       // "Name"
  double base = 0;                                        // "Base"
  std::optional<std::vector<AttributeModifier>> modifiers;  // "Modifiers"
};
OLVEX_NBT_RECORD_DECLARE(EntityAttribute)

struct StatusEffect {
  std::uint8_t id = 0;              // "Id"
  std::int32_t duration = 0;        // "Duration"
  std::uint8_t ambient = 0;         // "Ambient"
  std::uint8_t amplifier = 0;       // "Amplifier"
  std::uint8_t show_particles = 0;  // "ShowParticles"
};
OLVEX_NBT_RECORD_DECLARE(StatusEffect)

}  // namespace olvex::instance::helpers::world
