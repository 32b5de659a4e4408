/*
 * Checks how a search text holding Chinese characters is turned into words that can be sent to a
 * mod platform. Rows go through the real CSV parser into the fixture's database, and each match
 * then reads that shared database, so a test has to load before it expects more than normalised
 * text. The answers come in steps: an equal name gives its subname or else its slug, looser
 * matches give keywords drawn from slugs, and when neither applies the query comes back with its
 * blanks tidied.
 */
#include "resource/helpers/mod_db/name_matching.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "resource/helpers/name_similarity.hpp"

namespace olvex::resource::helpers::mod_db {
namespace {

// Ideographs spelt out, so each test reads as what it means.
const std::string kSodium = "\xE9\x92\xA0";     // 钠
const std::string kPotassium = "\xE9\x92\xBE";  // 钾
const std::string kMagnesium = "\xE9\x95\x81";  // 镁
const std::string kIron = "\xE9\x93\x81";       // 铁
const std::string kCopper = "\xE9\x93\x9C";     // 铜
const std::string kOne = "\xE4\xB8\x80";        // 一
const std::string kOre = "\xE7\x9F\xBF";        // 矿
const std::string kAlloyCraftwork =             // 合金工艺品
    "\xE5\x90\x88\xE9\x87\x91\xE5\xB7\xA5\xE8\x89\xBA\xE5\x93\x81";

// Braced rows give name, subname, Modrinth slug, CurseForge slug, while the CSV puts both slugs
// first; load maps them by field name.
struct Row {
  std::string name;
  std::string subname;
  std::string modrinth_slug;
  std::string curseforge_slug;
};

// Quotes inside a field are doubled, so a"b becomes "a""b". The keyword test needs this, as one of
// its slugs contains quotes.
std::string csv_field(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

class NameMatchingTest : public ::testing::Test {
 protected:
  // Replaces all rows, so one test can load several times. Ids count from 1 and abbr stays empty.
  // The lock is a temporary that ends with its statement, which leaves the database free for the
  // following match.
  void load(const std::vector<Row>& rows) {
    std::string text = "mcmod_id,modrinth_slug,curseforge_slug,name,subname,abbr\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      text += std::to_string(i + 1) + "," + csv_field(row.modrinth_slug) + "," + csv_field(row.curseforge_slug) + "," +
              csv_field(row.name) + "," + csv_field(row.subname) + ",\n";
    }
    auto parsed = parse_mod_database(text);
    ASSERT_TRUE(parsed);
    **database.lock() = std::move(parsed).value();
  }
  std::string match(const std::string& text, OtherResourceSource platform = OtherResourceSource::Modrinth) {
    return match_mod_database_by_name(database, text, platform);
  }
  ManagedModDataBase database;
};

TEST_F(NameMatchingTest, TextsWithoutIdeographsAreOnlyNormalisedWithoutAskingTheDatabase) {
  load({{"Sodium", "Sodium", "sodium", "sodium"}});
  // The test keeps the lock while match runs on another thread. A match that asked for the
  // database would block, so an answer within five seconds shows that it did not.
  auto held = database.lock();
  ASSERT_TRUE(held);
  const std::pair<std::string, std::string> cases[] = {
      {"  Just   Enough\tItems ", "Just Enough Items"},
      {"", ""},
      {" \t\xE3\x80\x80\n", ""},
      {"Sodium", "Sodium"},
      // U+3400 and U+9FBC are outside the range that counts.
      {"\xE3\x90\x80  x", "\xE3\x90\x80 x"},
      {"\xE9\xBE\xBC", "\xE9\xBE\xBC"},
  };
  for (const auto& [text, normalised] : cases) {
    auto answer = std::async(std::launch::async, [&] { return match(text); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << text;
    EXPECT_EQ(answer.get(), normalised);
  }
}

TEST_F(NameMatchingTest, ChineseTextsAreOnlyNormalisedWhileNothingIsLoaded) {
  const std::string text = " " + kSodium + "   " + kIron + " ";
  const std::string normalised = kSodium + " " + kIron;
  EXPECT_EQ(match(text), normalised);  // not loaded
  // No rows still means a header line, so the database counts as loaded but has nothing to find.
  load({});
  EXPECT_EQ(match(text), normalised);  // loaded, empty
  // This row would answer "Sodium Iron", since blanks do not count when names are compared.
  // Getting the plain text back shows that a poisoned lock is treated like a database that is not
  // loaded.
  load({{kSodium + kIron, "Sodium Iron", "sodium", "sodium"}});
  (*database.lock()).poison();
  EXPECT_EQ(match(text), normalised);
}

TEST_F(NameMatchingTest, AnExactNameAnswersItsSubnameAndTheFirstOfEqualRowsWins) {
  load({{kSodium + " " + kOre, "Sodium Ore", "sodium-ore", ""}, {kSodium + kOre, "Other Ore", "other-ore", ""}});
  // Even two identical texts score below 0.9 at this length, so equality has to be found by
  // comparing names and not by a high score.
  ASSERT_LT(resource_name_similarity(kSodium + kOre, kSodium + kOre), 0.9);
  EXPECT_EQ(match(kSodium + kOre), "Sodium Ore");
  EXPECT_EQ(match("  " + kSodium + "  " + kOre), "Sodium Ore");
}

TEST_F(NameMatchingTest, AWinnerWithoutSubnameAnswersItsSlugForThePlatform) {
  // The empty subname forces the fall back to a slug, and the two slugs differ so that a mix-up of
  // platforms shows.
  load({{kSodium, "", "sodium-mr", "sodium-cf"}});
  EXPECT_EQ(match(kSodium, OtherResourceSource::Modrinth), "sodium-mr");
  EXPECT_EQ(match(kSodium, OtherResourceSource::CurseForge), "sodium-cf");
  // Nothing to send on a platform without slugs.
  EXPECT_EQ(match(kSodium, OtherResourceSource::Unknown), kSodium);
}

TEST_F(NameMatchingTest, AnAnswerIsCutToTwentyFourCharacters) {
  std::string subname;
  for (int i = 0; i < 10; ++i) subname += kOne;
  subname += "abcdefghijklmnopqrst";  // 30 characters
  load({{kSodium, subname, "sodium", "sodium"}});
  // The limit counts characters, not bytes: ten ideographs and fourteen letters make 24 characters
  // but 44 bytes.
  std::string cut;
  for (int i = 0; i < 10; ++i) cut += kOne;
  cut += "abcdefghijklmn";
  EXPECT_EQ(match(kSodium), cut);
}

TEST_F(NameMatchingTest, KeywordsAreSlugWordsThatSaySomething) {
  struct Case {
    std::string name;
    std::vector<std::string> slugs;
    std::string answer;
  };
  // When no slug word is left the query itself is answered. With four rows charlie leads although
  // it appears third, and alpha comes before bravo and delta as the first of the equals.
  const Case cases[] = {
      // Stop words and numbers (1.20 and 2e5 read as numbers, 1.20.1 does not).
      {"stop words and numbers only", {"the-mod-of-1-2.5", "a_for/and,ftb-with-inf-NaN-2e5-+3"}, kSodium},
      {"brackets, quotes and case", {"[Fancy]-(\"Menu\")", "fancy-menu"}, "fancy menu"},
      {"a version with two points is a word", {"1.20.1"}, "1.20.1"},
      {"a first word past 15 bytes goes alone", {"supercalifragilistic-alpha", "supercalifragilistic-alpha"},
       "supercalifragilistic"},
      // Four rows: a second word needs one row; equal weights in order of first appearance.
      {"four rows", {"alpha", "bravo", "charlie", "delta"}, "charlie alpha"},
      // Five rows: a second word needs two.
      {"five rows", {"alpha", "bravo", "charlie", "delta", "echo"}, "charlie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.slugs.size(); ++i) {
      // Each name holds the query, none is it.
      rows.push_back({kSodium + kOne + std::to_string(i), "Subname", c.slugs[i], ""});
    }
    load(rows);
    EXPECT_EQ(match(kSodium), c.answer);
  }
}

TEST_F(NameMatchingTest, RowsWithoutEveryWordNeedTheThresholdOfTheQueryLength) {
  struct Case {
    std::string query;
    std::string name;
    bool taken;
  };
  // Seven characters that contain the second word of the queries below but not the first, so it
  // can be taken on its score alone.
  const std::string alloy = kIron + kCopper + kAlloyCraftwork;
  const Case cases[] = {
      {kSodium + " " + kIron, kSodium, false},                               // 2 characters: 0.12
      {kSodium + " " + kIron + kCopper, alloy, true},                        // 3: 0.08
      {kSodium + " " + kIron + kCopper, kSodium + kPotassium + kMagnesium + kIron, false},
      {kSodium + kPotassium + " " + kIron + kCopper, alloy, true},            // 4: 0.08
      {kSodium + kPotassium + " " + kIron + kCopper, kSodium + kIron + kPotassium, false},
      {kSodium + kPotassium + kMagnesium + " " + kIron + kCopper, alloy, true},  // 5: 0.05
      {kSodium + kPotassium + kMagnesium + " " + kIron + kCopper, kSodium + kOre, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " / " + c.name + " scores " + std::to_string(resource_name_similarity(c.name, c.query)));
    load({{c.name, "Picked", "picked", ""}});
    // A taken row answers with its slug word, not its subname, because its name is not equal to
    // the query. A refused one gives back the query, which has no blanks to tidy.
    EXPECT_EQ(match(c.query), c.taken ? "picked" : c.query);
  }
}

}  // namespace
}  // namespace olvex::resource::helpers::mod_db
