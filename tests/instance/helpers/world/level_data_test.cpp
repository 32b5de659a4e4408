/*
 * Feeds level.dat bytes, taken from a recorded file or built in memory with the NBT writer, to
 * decode_level_dat and checks both the decoded record and the JSON that olvex_nbt_to_json makes of
 * it. Most cases go through level_dat, which wraps the entries in a root and a Data compound and
 * gzips them; the shape tests also call decode_level_nbt on inflated bytes. Keys match by exact
 * letter case, and an unlisted key is skipped. A value of the wrong kind, a repeated record field
 * or a missing required one fails the whole decode, and the message is then read through
 * utils::OlvexError.
 */
#include "instance/helpers/world/level_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "level_test_support.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"

namespace olvex::instance::helpers::world {
namespace {

using testing::DataFill;
using testing::level_dat;

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. If the decode
// succeeds, the failure is recorded and "" returned, so error() is never read from a good result.
std::string error_text(const DataFill& fill, bool with_version = true) {
  auto level = decode_level_dat(level_dat(fill, with_version));
  EXPECT_FALSE(level);
  return level ? "" : utils::OlvexError(level.error()).message;
}

TEST(LevelData, DecodesTheRealLevelDatOf1_10_2) {
  auto level = decode_level_dat(test::read_data_file("nbt/level-1.10.2-Testa.dat"));
  ASSERT_TRUE(level) << utils::OlvexError(level.error()).message;
  EXPECT_EQ(level->level_name, "Testa");
  EXPECT_EQ(level->last_played, 1498399539414);
  EXPECT_EQ(level->difficulty, 2);
  EXPECT_EQ(level->game_type, 0);
  EXPECT_EQ(level->level_version.id, 512);
  EXPECT_EQ(level->level_version.name, "1.10.2");
  // Series has no entry here and stays empty; in the JSON below it becomes null instead of being
  // left out.
  EXPECT_FALSE(level->level_version.series);
  EXPECT_EQ(level->version, 19133);
  EXPECT_EQ(level->spawn_x, -135);
  EXPECT_EQ(level->border_damage_per_block, 0.2);
  EXPECT_EQ(level->daytime, 0);  // the file spells it "DayTime", another key
  EXPECT_EQ(level->player.xp_level, 4);
  EXPECT_EQ(level->player.dimension, json::Value(0));
  EXPECT_TRUE(level->player.position.empty());  // "Pos" is not "Position"
  ASSERT_FALSE(level->player.inventory.empty());
  EXPECT_EQ(level->player.inventory[0].id, "");  // lower-case "id" is not "Id"
  EXPECT_EQ(level->player.inventory[0].count, 1);
  EXPECT_EQ(level->player.inventory[0].damage, 53);
  EXPECT_EQ(level->player.abilities.may_build, 1);
  ASSERT_TRUE(level->player.attributes);

  const json::Value answer = olvex_nbt_to_json(*level);
  // Absent fields are written too, so the count follows the record and not the file: a field added
  // to the record changes it. Members keep the order they are emitted in, not sorted order, as the
  // abilities text below shows.
  ASSERT_EQ(answer.as_object().size(), 37u);
  EXPECT_EQ(answer.as_object().begin()->first, "allowCommands");
  EXPECT_EQ(json::to_compact_string(*answer.find("Version")),
            R"({"Id":512,"Name":"1.10.2","Series":null,"Snapshot":false})");
  EXPECT_EQ(answer.find("Player")->as_object().size(), 41u);
  EXPECT_EQ(json::to_compact_string(*answer.find("Player")->find("abilities")),
            R"({"invulnerable":0,"instabuild":0,"flying":0,"flySpeed":0.05,"walkSpeed":0.1,"mayBuild":1,"mayfly":0})");
}

TEST(LevelData, DefaultsOfAMissingVersionAndPlayer) {
  // Passing false leaves Version out altogether, which gives defaults. A Version that is present
  // but incomplete is an error instead, as WhatFailsTheWholeRead checks.
  auto level = decode_level_dat(level_dat([](nbt::Writer& w) { w.int_entry("Unlisted", 1); }, false));
  ASSERT_TRUE(level);
  const json::Value answer = olvex_nbt_to_json(*level);
  EXPECT_EQ(json::to_compact_string(*answer.find("Version")), R"({"Id":0,"Name":"","Series":null,"Snapshot":false})");
  EXPECT_EQ(answer.find("Unlisted"), nullptr);
  const json::Value& player = *answer.find("Player");
  // The first three abilities default to 0 and the other four to null. The zeros apply only when
  // the whole compound is absent; once it is there, those three are required.
  EXPECT_EQ(json::to_compact_string(*player.find("abilities")),
            R"({"invulnerable":0,"instabuild":0,"flying":0,"flySpeed":null,"walkSpeed":null,"mayBuild":null,"mayfly":null})");
  EXPECT_TRUE(player.find("Dimension")->is_null());
  EXPECT_TRUE(player.find("Attributes")->is_null());
  EXPECT_EQ(json::to_compact_string(*player.find("Inventory")), "[]");
  EXPECT_EQ(*player.find("OnGround"), json::Value(false));
}

// The same byte 1 comes out as true for raining but as the number 1 for thundering, and the int
// 1000 of BorderSize is widened to 1000.0. In GameRules a repeated key is allowed and the last
// value wins, so keepInventory ends as "true".
TEST(LevelData, FieldKindsOfTheLevelRecord) {
  auto level = decode_level_dat(level_dat([](nbt::Writer& w) {
    w.byte_entry("raining", 1);
    w.byte_entry("thundering", 1);
    w.short_entry("Difficulty", 3);
    w.int_entry("BorderSize", 1000);
    w.long_entry("Time", INT64_MAX);
    w.long_entry("Daytime", INT64_MIN);
    w.compound_entry("GameRules");
    w.string_entry("doDaylightCycle", "true");
    w.string_entry("keepInventory", "false");
    w.string_entry("keepInventory", "true");
    w.end();
  }));
  ASSERT_TRUE(level);
  const json::Value answer = olvex_nbt_to_json(*level);
  EXPECT_EQ(*answer.find("raining"), json::Value(true));
  EXPECT_EQ(*answer.find("thundering"), json::Value(1));
  EXPECT_EQ(*answer.find("Difficulty"), json::Value(3));
  EXPECT_EQ(json::to_compact_string(*answer.find("BorderSize")), "1000.0");
  EXPECT_EQ(answer.find("Time")->as_u64(), static_cast<std::uint64_t>(INT64_MAX));
  EXPECT_EQ(answer.find("Daytime")->as_i64(), INT64_MIN);
  EXPECT_EQ(level->game_rules.at("keepInventory"), "true");
}

TEST(LevelData, WhatFailsTheWholeRead) {
  using W = nbt::Writer;
  // In order: a byte where a compound belongs, a rule that is not a string, 300 for a Difficulty
  // that must fit in a byte, a double for an integer, GameType given twice even with equal values,
  // abilities without flying, an int for the Rotation list, and a double for XpLevel.
  const DataFill cases[] = {
      [](W& w) { w.byte_entry("GameRules", 1); },
      [](W& w) { w.compound_entry("GameRules"); w.byte_entry("x", 1); w.end(); },
      [](W& w) { w.int_entry("Difficulty", 300); },
      [](W& w) { w.double_entry("SpawnX", 1.0); },
      [](W& w) { w.int_entry("GameType", 1); w.int_entry("GameType", 1); },
      [](W& w) { w.compound_entry("Player"); w.compound_entry("abilities"); w.byte_entry("invulnerable", 0);
                 w.byte_entry("instabuild", 0); w.end(); w.end(); },
      [](W& w) { w.compound_entry("Player"); w.int_entry("Rotation", 1); w.end(); },
      [](W& w) { w.compound_entry("Player"); w.double_entry("XpLevel", 1); w.end(); },
  };
  for (const auto& fill : cases) EXPECT_FALSE(decode_level_dat(level_dat(fill)));
  // The false keeps the helper from adding its own complete Version, which would make this one a
  // duplicate. Series is missing as well, but it is optional, so Snapshot is the field named.
  EXPECT_EQ(error_text([](W& w) {
              w.compound_entry("Version");
              w.int_entry("Id", 1);
              w.string_entry("Name", "x");
              w.end();
            }, false),
            "missing field `Snapshot`");
  // The two end calls close abilities and Player; level_nbt closes Data and the root itself.
  EXPECT_EQ(error_text([](W& w) {
              w.compound_entry("Player");
              w.compound_entry("abilities");
              w.byte_entry("invulnerable", 0);
              w.byte_entry("instabuild", 0);
              w.end();
              w.end();
            }),
            "missing field `flying`");
}

TEST(LevelData, RootShapeAndCompressionForm) {
  // Plain, uncompressed NBT and zlib are not level.dat forms.
  const std::string plain = testing::level_nbt([](nbt::Writer&) {});
  // The same bytes pass here and fail on the next line: decode_level_nbt takes inflated NBT, while
  // decode_level_dat insists on the gzip wrapper.
  EXPECT_TRUE(decode_level_nbt(plain));
  EXPECT_FALSE(decode_level_dat(plain));
  EXPECT_FALSE(decode_level_dat(nbt::compress(plain, nbt::Compression::Zlib)));
  nbt::Writer other;
  other.begin_root("");
  other.int_entry("NotData", 1);
  other.end();
  auto missing = decode_level_dat(nbt::compress(other.bytes(), nbt::Compression::Gzip));
  ASSERT_FALSE(missing);
  EXPECT_EQ(utils::OlvexError(missing.error()).message, "missing field `Data`");
  nbt::Writer twice;
  twice.begin_root("");
  twice.compound_entry("Data");
  twice.end();
  twice.compound_entry("Data");
  twice.end();
  twice.end();
  EXPECT_EQ(utils::OlvexError(decode_level_nbt(twice.bytes()).error()).message, "duplicate field `Data`");
  // Seven bytes: tag 3 (an int), a two-byte name length of 0, then the four-byte value 1. The
  // explicit length is needed because the string would otherwise end at the first zero byte.
  EXPECT_EQ(utils::OlvexError(decode_level_nbt(std::string("\x03\x00\x00\x00\x00\x00\x01", 7)).error()).message,
            "NBT tree does not start with a valid root tag.");
  // A bomb: 80 MiB of zeros inflated from well under a megabyte is refused.
  const std::string bomb = nbt::compress(std::string(80u << 20, '\0'), nbt::Compression::Gzip);
  EXPECT_FALSE(decode_level_dat(bomb));
}

}  // namespace
}  // namespace olvex::instance::helpers::world
