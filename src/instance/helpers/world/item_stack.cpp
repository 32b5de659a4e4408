/*
 * Ties the NBT keys of items, attributes and status effects to the struct members that hold them.
 * The definitions nest: an ItemStack decodes its "tag" as an ItemTag, which in turn decodes an
 * ItemDisplay and a list of ItemEnchantment, and an EntityAttribute does the same with its
 * AttributeModifier list.
 */
#include "instance/helpers/world/item_stack.hpp"

#include "utils/nbt/record.hpp"

namespace olvex::instance::helpers::world {

using nbt::field;

// No field in these records is marked Required, so a compound lacking a key still decodes. An
// optional member then stays empty, while a plain one such as `count` reads 0, the same as a
// stored zero.
OLVEX_NBT_RECORD_DEFINE(ItemDisplay, field("Name", &ItemDisplay::name))

OLVEX_NBT_RECORD_DEFINE(ItemEnchantment, field("Id", &ItemEnchantment::id), field("lvl", &ItemEnchantment::lvl))

OLVEX_NBT_RECORD_DEFINE(ItemTag, field("Display", &ItemTag::display), field("RepairCost", &ItemTag::repair_cost),
                        field("ench", &ItemTag::ench))

OLVEX_NBT_RECORD_DEFINE(ItemStack, field("Id", &ItemStack::id), field("Slot", &ItemStack::slot),
                        field("Count", &ItemStack::count), field("Damage", &ItemStack::damage),
                        field("tag", &ItemStack::tag))

OLVEX_NBT_RECORD_DEFINE(AttributeModifier, field("Name", &AttributeModifier::name),
                        field("Amount", &AttributeModifier::amount), field("Operation", &AttributeModifier::operation),
                        field("UUIDLeast", &AttributeModifier::uuid_least),
                        field("UUIDMost", &AttributeModifier::uuid_most))

OLVEX_NBT_RECORD_DEFINE(EntityAttribute, field("Name", &EntityAttribute::name), field("Base", &EntityAttribute::base),
                        field("Modifiers", &EntityAttribute::modifiers))

OLVEX_NBT_RECORD_DEFINE(StatusEffect, field("Id", &StatusEffect::id), field("Duration", &StatusEffect::duration),
                        field("Ambient", &StatusEffect::ambient), field("Amplifier", &StatusEffect::amplifier),
                        field("ShowParticles", &StatusEffect::show_particles))

}  // namespace olvex::instance::helpers::world
