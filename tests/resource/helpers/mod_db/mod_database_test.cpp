/*
 * Tests how the CSV table of mods is parsed, loaded into a database behind a lock, and used to
 * give resources their ids and Chinese names. The parser tests work on texts in memory, the load
 * tests write a table to a temporary directory first, and the last test runs the start-up task in
 * a test app. The loaded flag runs through all of them: a missing or empty table gives a loaded
 * database without rows, while a malformed one leaves it not loaded. Lookups take the same lock as
 * the load, so they wait for it and find nothing once it is poisoned.
 */
#include "resource/helpers/mod_db/mod_database.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "resource/models/other_resource.hpp"
#include "shell/app.hpp"
#include "shell/shell_test_app.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::resource::helpers::mod_db {
namespace {

using models::OtherResourceInfo;

// The column order used by most tables below. The subname and the abbr may be empty, but their
// commas must be there, so a short row reads "1,a,a,A,,".
constexpr std::string_view kHeader = "mcmod_id,modrinth_slug,curseforge_slug,name,subname,abbr\n";

// A refused text is recorded as a test failure with the parser's reason. An empty database is then
// returned, so the test can go on without reading a missing value.
ModDataBase parsed(std::string_view text) {
  auto database = parse_mod_database(text);
  EXPECT_TRUE(database) << (database ? "" : database.error().reason);
  return database ? std::move(database).value() : ModDataBase{};
}

TEST(ModDatabaseParseTest, ReadsRowsWhateverTheirQuotingAndLineEnds) {
  // The columns are found by their header names, so they may stand in any order, and the unknown
  // column "extra" is passed over. The leading byte order mark must not become part of the first
  // name. Rows end in a line feed, a carriage return or both. The ids "+12" and "0013" are read as
  // 12 and 13.
  const ModDataBase database = parsed(
      "\xEF\xBB\xBF"
      "abbr,name,extra,subname,mcmod_id,modrinth_slug,curseforge_slug\r\n"
      "JEI,\"  \xE3\x80\x80\xE7\x89\xA9\xE5\x93\x81\xE7\xAE\xA1\xE7\x90\x86\xE5\x99\xA8 \",x,Just Enough Items,+12,jei,jei\n"
      "\r\n\n"
      "AE2,\"Applied \"\"Energistics\"\"\nline two\",y,\"a,b\",0013,ae2,applied-energistics-2\r"
      "  ,  name with spaces  ,z,,4294967295,,\n");
  ASSERT_TRUE(database.loaded);
  // The blank lines after the first row make no records, so three rows remain.
  ASSERT_EQ(database.records.size(), 3u);
  EXPECT_EQ(database.records[0],
            (ModDataRecord{"\xE7\x89\xA9\xE5\x93\x81\xE7\xAE\xA1\xE7\x90\x86\xE5\x99\xA8", "jei", "jei",
                           "Just Enough Items", "JEI", 12}));
  // Inside quotes a doubled quote stands for one, and commas and line breaks belong to the field.
  EXPECT_EQ(database.records[1], (ModDataRecord{"Applied \"Energistics\"\nline two", "ae2", "applied-energistics-2",
                                                "a,b", "AE2", 13}));
  // Only the name is trimmed; empty fields are kept as empty texts.
  EXPECT_EQ(database.records[2], (ModDataRecord{"name with spaces", "", "", "", "  ", 4294967295u}));
  // The empty slugs name no row.
  EXPECT_EQ(database.modrinth_slugs.size(), 2u);
  // The third row has empty slugs and gets no entry, so two of three rows are listed. A resource
  // without a slug must not be matched with it by chance.
  EXPECT_EQ(database.curseforge_slugs.size(), 2u);
  EXPECT_EQ(get_mod_record_by_slug(database, "", OtherResourceSource::Modrinth), nullptr);
}

TEST(ModDatabaseParseTest, RefusesTablesThatBreakTheFormat) {
  struct Case {
    std::string name;
    std::string text;
    // The row the error must name, counted from 1 with the header as the first.
    std::size_t row;
  };
  const std::string header(kHeader);
  // The header has six columns. In the first case row 2 has six fields and passes, while row 3 has
  // seven and is named as the first bad one. An id is digits with at most a plus before them, up
  // to 4294967295, so 4294967296 is one too many. A missing column is a fault of the header and is
  // reported as row 1.
  const Case cases[] = {
      {"a field too many", header + "1,a,a,A,,\n2,b,b,B,,,\n3,c,c,C,,\n", 3},
      {"a field too few", header + "1,a,a,A,\n", 2},
      {"a minus sign", header + "-1,a,a,A,,\n", 2},
      {"a space", header + " 1,a,a,A,,\n", 2},
      {"a decimal point", header + "1.0,a,a,A,,\n", 2},
      {"an empty id", header + ",a,a,A,,\n", 2},
      {"a lone plus", header + "+,a,a,A,,\n", 2},
      {"past 32 bits", header + "4294967296,a,a,A,,\n", 2},
      {"no abbr column", "mcmod_id,modrinth_slug,name,subname\n1,a,A,\n", 1},
      // Column names are compared exactly.
      {"a capitalised column", "Mcmod_id,modrinth_slug,name,subname,abbr\n1,a,A,,\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto database = parse_mod_database(c.text);
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error().row, c.row);
  }
}

TEST(ModDatabaseParseTest, SlugsNameTheRowThatHoldsThemWhateverItsId) {
  // Rows not numbered by id, a table without CurseForge slugs, a slug given twice, and the
  // first of two columns of one name.
  const ModDataBase database = parsed(
      "mcmod_id,modrinth_slug,name,subname,abbr,name\n"
      "500,sodium,\xE9\x92\xA0,Sodium,,ignored\n"
      "7,lithium,\xE9\x94\x82,Lithium,,ignored\n"
      "9,sodium,\xE9\x92\xA0 2,Sodium Two,,ignored\n");
  ASSERT_TRUE(database.loaded);
  const ModDataRecord* lithium = get_mod_record_by_slug(database, "lithium", OtherResourceSource::Modrinth);
  ASSERT_NE(lithium, nullptr);
  // The id 7 belongs to the second row, so the slug leads to the row's place and the id plays no
  // part in finding it.
  EXPECT_EQ(lithium->mcmod_id, 7u);
  EXPECT_EQ(lithium->name, "\xE9\x94\x82");
  // Without the column the slug has no value at all, unlike an empty field in a column that
  // exists, which is kept as an empty text.
  EXPECT_FALSE(lithium->curseforge_slug);
  const ModDataRecord* sodium = get_mod_record_by_slug(database, "sodium", OtherResourceSource::Modrinth);
  ASSERT_NE(sodium, nullptr);
  // Two rows share this slug, and the later one, with id 9, wins.
  EXPECT_EQ(sodium->mcmod_id, 9u);
  // Slugs are compared exactly, so a capital letter is enough to miss.
  EXPECT_EQ(get_mod_record_by_slug(database, "Sodium", OtherResourceSource::Modrinth), nullptr);
  // Each platform has its own slugs. A match under Modrinth does not count for CurseForge, and the
  // sources without a slug column find nothing.
  EXPECT_EQ(get_mod_record_by_slug(database, "lithium", OtherResourceSource::CurseForge), nullptr);
  EXPECT_EQ(get_mod_record_by_slug(database, "lithium", OtherResourceSource::Unknown), nullptr);
  EXPECT_EQ(get_mod_record_by_slug(database, "lithium", OtherResourceSource::MultiMc), nullptr);
}

TEST(ModDatabaseParseTest, AnEmptyTextOrAHeaderAloneIsAnEmptyLoadedDatabase) {
  // A text without a header is accepted only when it is empty, apart from a byte order mark. That
  // is no error, so the database counts as loaded.
  for (std::string_view text : {std::string_view(), kHeader, std::string_view("\xEF\xBB\xBF")}) {
    const ModDataBase database = parsed(text);
    EXPECT_TRUE(database.loaded);
    EXPECT_TRUE(database.records.empty());
  }
}

class ModDatabaseLoadTest : public ::testing::Test {
 protected:
  // Writes the table to one fixed path, so a second call in the same test replaces the first
  // table.
  std::filesystem::path write(const std::string& text) {
    const auto path = dir_.path() / "mod_data.csv";
    EXPECT_TRUE(utils::write_file_atomically(path, text));
    return path;
  }
  ManagedModDataBase database;
  test::TempDir dir_{"olvex-mod-db"};
};

TEST_F(ModDatabaseLoadTest, AMissingOrUnreadableTableIsAnEmptyLoadedDatabase) {
  load_mod_database_from(database, dir_.path() / "absent.csv");
  // The guard is a temporary that lives to the end of the statement, so the lock is free again
  // before the next call takes it.
  EXPECT_TRUE((*database.lock())->loaded);

  ManagedModDataBase not_utf8;
  // The byte FF cannot occur in UTF-8, so the file is unreadable as a whole. It is treated like a
  // missing one, not like a table with a bad row.
  load_mod_database_from(not_utf8, write(std::string(kHeader) + "1,a,a,\xFF,,\n"));
  EXPECT_TRUE((*not_utf8.lock())->loaded);
  EXPECT_TRUE((*not_utf8.lock())->records.empty());
}

TEST_F(ModDatabaseLoadTest, OneBadRowLeavesEveryRowUnanswered) {
  // The first row is sound, but the second has two fields instead of six. The table is taken whole
  // or not at all, so sodium is not found either.
  load_mod_database_from(database, write(std::string(kHeader) + "1,sodium,sodium,\xE9\x92\xA0,Sodium,\n2,x\n"));
  EXPECT_FALSE((*database.lock())->loaded);
  EXPECT_EQ(mod_database_chinese_name(database, "sodium", "mod", OtherResourceSource::Modrinth), std::nullopt);
  OtherResourceInfo record;
  record.slug = "sodium";
  record.type = "mod";
  record.source = OtherResourceSource::Modrinth;
  apply_mod_database_info(database, record);
  // The record keeps the values it had before the call, since a database that is not loaded has
  // nothing to add.
  EXPECT_EQ(record.mcmod_id, 0u);
  EXPECT_FALSE(record.translated_name);
}

TEST_F(ModDatabaseLoadTest, ALookupDuringTheLoadAnswersAfterIt) {
  // Declared outside the block on purpose. The destructor of a std::async future waits for its
  // task, so a future inside the block would wait for a lookup that itself waits for the lock held
  // there.
  std::future<std::optional<std::string>> name;
  {
    // Held as the loading task holds it for its whole parse.
    auto loading = database.lock();
    ASSERT_TRUE(loading);
    // The async policy asks for a thread of its own. A deferred call would not start before get()
    // and could not show that the lookup waits.
    name = std::async(std::launch::async, [&] {
      return mod_database_chinese_name(database, "sodium", "mod", OtherResourceSource::Modrinth);
    });
    // A timeout is the expected result here: the lookup has no answer while the lock is held. A
    // slow start of the thread gives the same result, so the check does not fail by chance.
    EXPECT_EQ(name.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    **loading = parse_mod_database(std::string(kHeader) + "3,sodium,sodium,\xE9\x92\xA0,Sodium,\n").value();
  }
  EXPECT_EQ(name.get(), "\xE9\x92\xA0");
}

TEST_F(ModDatabaseLoadTest, APoisonedLockChangesNothingAndFindsNothing) {
  load_mod_database_from(database, write(std::string(kHeader) + "3,sodium,sodium,\xE9\x92\xA0,Sodium,\n"));
  (*database.lock()).poison();
  // A table with only a header would normally empty the database, but with a poisoned lock the
  // call does nothing, and it must not throw or hang.
  load_mod_database_from(database, write(std::string(kHeader)));
  EXPECT_EQ(mod_database_chinese_name(database, "sodium", "mod", OtherResourceSource::Modrinth), std::nullopt);
  OtherResourceInfo record;
  record.slug = "sodium";
  record.type = "mod";
  record.source = OtherResourceSource::Modrinth;
  // Set to a value other than the row's 3, so the check below can tell an untouched record from
  // one that was filled in.
  record.mcmod_id = 5;
  apply_mod_database_info(database, record);
  EXPECT_EQ(record.mcmod_id, 5u);
  EXPECT_FALSE(record.translated_name);
}

TEST_F(ModDatabaseLoadTest, ChineseNamesAreNamesWithAnIdeographOfTheRangeForModsOnly) {
  // U+9FBB counts, U+9FBC and U+3400 do not.
  load_mod_database_from(database, write(std::string(kHeader) +
                                         "1,a,a,Sodium \xE9\x92\xA0 Edition,Sodium,\n"
                                         "2,b,b,Latin Only,Latin,\n"
                                         "3,c,c,\xE9\xBE\xBB,Last,\n"
                                         "4,d,d,\xE9\xBE\xBC,Past,\n"
                                         "5,e,e,\xE3\x90\x80,Extension A,\n"));
  struct Case {
    std::string slug;
    std::string type;
    std::optional<std::string> name;
  };
  // One ideograph anywhere in the name is enough, and the whole name is returned, Latin words
  // included. The type must be exactly "mod", so "Mod" gets nothing.
  const Case cases[] = {
      {"a", "mod", "Sodium \xE9\x92\xA0 Edition"},
      {"a", "Mod", std::nullopt},
      {"a", "resourcepack", std::nullopt},
      {"b", "mod", std::nullopt},
      {"c", "mod", "\xE9\xBE\xBB"},
      {"d", "mod", std::nullopt},
      {"e", "mod", std::nullopt},
      {"z", "mod", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug + " " + c.type);
    EXPECT_EQ(mod_database_chinese_name(database, c.slug, c.type, OtherResourceSource::CurseForge), c.name);
  }
}

TEST_F(ModDatabaseLoadTest, ResourceRecordsTakeTheIdAndTheChineseNameOfTheirRow) {
  load_mod_database_from(database, write(std::string(kHeader) +
                                         "41,sodium,sodium-cf,\xE9\x92\xA0,Sodium,\n"
                                         "42,pack,pack,\xE6\x9D\x90\xE8\xB4\xA8,Pack,\n"));
  struct Case {
    std::string slug;
    std::string type;
    OtherResourceSource source;
    std::uint32_t mcmod_id;
    std::optional<std::string> translated_name;
  };
  // The first mod has a different slug on each platform, so the rows show that the source picks
  // the column: "sodium" is found for Modrinth and missed for CurseForge. The pack's name has
  // ideographs too, yet only its id 42 is taken over.
  const Case cases[] = {
      {"sodium", "mod", OtherResourceSource::Modrinth, 41, "\xE9\x92\xA0"},
      {"sodium-cf", "mod", OtherResourceSource::CurseForge, 41, "\xE9\x92\xA0"},
      // Only mods are named; any resource of the table gets its id.
      {"pack", "resourcepack", OtherResourceSource::Modrinth, 42, "kept"},
      {"sodium", "mod", OtherResourceSource::CurseForge, 7, "kept"},
      {"unknown", "mod", OtherResourceSource::Modrinth, 7, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    OtherResourceInfo record;
    record.slug = c.slug;
    record.type = c.type;
    record.source = c.source;
    // Both fields start with values that no row of the table holds, so a field left alone can be
    // told from one that was written.
    record.mcmod_id = 7;
    record.translated_name = "kept";
    apply_mod_database_info(database, record);
    EXPECT_EQ(record.mcmod_id, c.mcmod_id);
    EXPECT_EQ(record.translated_name, c.translated_name);
  }
}

TEST(ModDatabaseTaskTest, TheStartUpTaskReadsTheTableBesideTheExecutable) {
  shell::test::TestShell shell;
  shell::App app = shell.build();
  // The task and the lookup both reach the database through the app's managed state, so it must be
  // in place before either runs.
  app.handle().managed().emplace<ManagedModDataBase>();
  const auto table = shell.home.path() / "bin" / "assets" / "db" / "mod_data.csv";
  std::filesystem::create_directories(table.parent_path());
  // The table has to be written before the task starts. A missing file is no error and would just
  // give an empty database, in which the lookup at the end finds nothing.
  ASSERT_TRUE(utils::write_file_atomically(table, std::string(kHeader) + "1,sodium,sodium,\xE9\x92\xA0,Sodium,\n"));
  // Waiting for the task makes sure the load is over, and the check also fails if the task did not
  // end normally.
  ASSERT_TRUE(shell.runtime->spawn(load_mod_database(app.handle())).wait());
  EXPECT_EQ(mod_database_chinese_name(app.handle(), "sodium", "mod", OtherResourceSource::Modrinth), "\xE9\x92\xA0");
}

}  // namespace
}  // namespace olvex::resource::helpers::mod_db
