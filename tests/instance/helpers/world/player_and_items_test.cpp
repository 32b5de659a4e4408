// The player record and the item, attribute and effect records it holds in lists.
#include "instance/helpers/world/player_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "utils/json/value.hpp"
#include "utils/nbt/writer.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::instance::helpers::world {
namespace {

using Fill = std::function<void(nbt::Writer&)>;

// The player compound's entries as `fill` writes them, decoded.
utils::Result<PlayerData, utils::NbtError> player(const Fill& fill) {
  // No root header is written: the decoder starts right at the entries and reads up to the end
  // tag, which is added here, so `fill` must close only the compounds it opens itself.
  nbt::Writer w;
  fill(w);
  w.end();
  nbt::Reader r(w.bytes());
  PlayerData out;
  auto status = olvex_nbt_decode(r, out);
  if (!status) return utils::fail(std::move(status).error());
  return out;
}

// The key must be one the player JSON holds, since the result of find is dereferenced unchecked.
// Fields absent from the input still qualify, as they are written with their defaults.
std::string json_of(const Fill& fill, const char* key) {
  auto p = player(fill);
  EXPECT_TRUE(p) << (p ? "" : utils::OlvexError(p.error()).message);
  return p ? json::to_compact_string(*olvex_nbt_to_json(*p).find(key)) : "";
}

// Compounds in a list carry neither tag nor name, just their entries and an end tag. That end is
// written here, so `each` must not write it. One `each` object serves the whole list, so a mutable
// lambda keeps its state from item to item.
void item_list(nbt::Writer& w, const char* key, int count, const Fill& each) {
  w.tag(nbt::tag::List, key);
  w.list_header(nbt::tag::Compound, count);
  for (int i = 0; i < count; ++i) {
    each(w);
    w.end();
  }
}

TEST(PlayerItems, ItemStacksInTheirOneLayout) {
  // A byte of -1 is read as its unsigned pattern, 255. The lower-case "id" and "count" match no
  // field, so Id stays empty and the 5 is dropped.
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              item_list(w, "Inventory", 2, [](nbt::Writer& w) {
                w.byte_entry("Slot", 2);
                w.byte_entry("Count", -1);
                w.short_entry("Damage", 0);
                w.string_entry("id", "minecraft:stone");
                w.int_entry("count", 5);
              });
            }, "Inventory"),
            R"([{"Id":"","Slot":2,"Count":255,"Damage":0,"tag":null},{"Id":"","Slot":2,"Count":255,"Damage":0,"tag":null}])");
  // The JSON follows the record's order, so Display comes before RepairCost although written last.
  // Enchantments take "lvl" in lower case but their number only from "Id", so the 16 under "id" is
  // skipped and 0 remains. An empty Display still yields a Name of "".
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              w.compound_entry("SelectedItem");
              w.string_entry("Id", "minecraft:bow");
              w.compound_entry("tag");
              w.int_entry("RepairCost", 3);
              item_list(w, "ench", 2, [](nbt::Writer& w) {
                w.short_entry("lvl", 5);
                w.short_entry("id", 16);
              });
              w.compound_entry("Display");
              w.end();
              w.end();
              w.end();
            }, "SelectedItem"),
            R"({"Id":"minecraft:bow","Slot":null,"Count":0,"Damage":0,"tag":{"Display":{"Name":""},"RepairCost":3,)"
            R"("ench":[{"Id":0,"lvl":5},{"Id":0,"lvl":5}]}})");
  // Unlike the byte -1 above, a short that does not fit is refused rather than cut down to 44 (300
  // - 256).
  auto wide = player([](nbt::Writer& w) {
    item_list(w, "Inventory", 1, [](nbt::Writer& w) { w.short_entry("Count", 300); });
  });
  ASSERT_FALSE(wide);
  EXPECT_EQ(utils::OlvexError(wide.error()).message, "invalid value: integer `300`, expected u8");
}

TEST(PlayerItems, AFilledEnderChestDecodes) {
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              item_list(w, "EnderItems", 1, [](nbt::Writer& w) {
                w.byte_entry("Slot", 0);
                w.string_entry("Id", "minecraft:diamond");
                w.byte_entry("Count", 64);
              });
            }, "EnderItems"),
            R"([{"Id":"minecraft:diamond","Slot":0,"Count":64,"Damage":0,"tag":null}])");
}

TEST(PlayerItems, AttributesAndEffects) {
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              // n is 0 for the first attribute and 1 for the second, so only the second gets
              // Modifiers: an absent list gives null, a present one an array. The modifier's
              // unwritten members take their defaults.
              item_list(w, "Attributes", 2, [n = 0](nbt::Writer& w) mutable {
                w.string_entry("Name", "generic.maxHealth");
                w.int_entry("Base", 20);
                if (n++ == 1) {
                  item_list(w, "Modifiers", 1, [](nbt::Writer& w) { w.int_entry("UUIDMost", -1); });
                }
              });
            }, "Attributes"),
            R"([{"Name":"generic.maxHealth","Base":20.0,"Modifiers":null},)"
            R"({"Name":"generic.maxHealth","Base":20.0,"Modifiers":[{"Name":"","Amount":0.0,"Operation":0,"UUIDLeast":0,"UUIDMost":-1}]}])");
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              item_list(w, "ActiveEffects", 1, [](nbt::Writer& w) {
                w.byte_entry("Id", 1);
                w.byte_entry("Amplifier", 0);
                w.long_entry("Duration", 600);
                w.byte_entry("Ambient", 0);
                w.byte_entry("ShowParticles", 1);
              });
            }, "ActiveEffects"),
            R"([{"Id":1,"Duration":600,"Ambient":0,"Amplifier":0,"ShowParticles":1}])");
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value. The long tag itself is fine,
  // as the 600 above shows; it is the value that fails.
  EXPECT_FALSE(player([](nbt::Writer& w) {
    item_list(w, "ActiveEffects", 1, [](nbt::Writer& w) { w.long_entry("Duration", 4294967296LL); });
  }));
  // Text is not converted to a number, and the error three levels down fails the whole player.
  EXPECT_FALSE(player([](nbt::Writer& w) {
    item_list(w, "Attributes", 1, [](nbt::Writer& w) {
      item_list(w, "Modifiers", 1, [](nbt::Writer& w) { w.string_entry("Amount", "1"); });
    });
  }));
  // An empty list may declare End as its element type. It must decode to [], which differs from
  // the null of an absent list.
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              w.tag(nbt::tag::List, "Attributes");
              w.list_header(nbt::tag::End, 0);
            }, "Attributes"),
            "[]");
}

TEST(PlayerItems, PlayerFieldForms) {
  // Dimension keeps the kind of value it was stored with: a string here, a number in older worlds.
  EXPECT_EQ(json_of([](nbt::Writer& w) { w.string_entry("Dimension", "minecraft:the_nether"); }, "Dimension"),
            R"("minecraft:the_nether")");
  EXPECT_EQ(json_of([](nbt::Writer& w) { w.byte_entry("Sleeping", 1); }, "Sleeping"), "1");
  EXPECT_EQ(json_of([](nbt::Writer& w) { w.long_entry("XpLevel", 30); }, "XpLevel"), "30");
  // The float prints as the shortest text that reads back to the same float, -101.0719, and not
  // with the digits it would show once widened to a double.
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              w.tag(nbt::tag::List, "Rotation");
              w.list_header(nbt::tag::Float, 2);
              w.f32(-101.0718994140625f);
              w.f32(34.5f);
            }, "Rotation"),
            "[-101.0719,34.5]");
  // An int array has no element tag, so the first i32 is the length, 2, and the values are 1 and
  // -2. They are accepted in place of a list and widened to floating point.
  EXPECT_EQ(json_of([](nbt::Writer& w) {
              w.tag(nbt::tag::IntArray, "Position");
              w.i32(2);
              w.i32(1);
              w.i32(-2);
            }, "Position"),
            "[1.0,-2.0]");
  auto no_mayfly = player([](nbt::Writer& w) {
    w.compound_entry("abilities");
    w.byte_entry("invulnerable", 1);
    w.byte_entry("instabuild", 0);
    w.byte_entry("flying", 0);
    w.end();
  });
  ASSERT_TRUE(no_mayfly);
  // The three required abilities are enough for the compound to decode. The check is for an absent
  // value, not for a stored 0.
  EXPECT_FALSE(no_mayfly->abilities.mayfly);
  EXPECT_EQ(no_mayfly->abilities.invulnerable, 1);
}

}  // namespace
}  // namespace olvex::instance::helpers::world
