// The optional-file record after a commit: its layout, removal, damage, and a write stopped at
// each step.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/step_faults.hpp"
#include "instance/modpack_update/apply/optional_choices.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update::apply {
namespace {

namespace fs = std::filesystem;

// The keys are deliberately not in alphabetical order, so a writer that sorted the list would fail
// the layout test.
const std::vector<OptionalFile> kKnown = {{"shaders", "shaderpacks/a.zip", "Shaders"}, {"map", "mods/map.jar", "Map"}};

TEST(OptionalChoicesTest, IsWrittenPrettyInKeyOrder) {
  test::TempDir dir;
  ASSERT_TRUE(write_optional_choices(dir.path(), kKnown, {"map"}));
  // Compared byte for byte: two spaces of indent, members as schema, known, selected, and no line
  // break at the end.
  EXPECT_EQ(utils::read_file(optional_record_path(dir.path())).value(),
            "{\n  \"schema\": 1,\n  \"known\": [\n    {\n      \"key\": \"shaders\",\n      \"path\": "
            "\"shaderpacks/a.zip\",\n      \"name\": \"Shaders\"\n    },\n    {\n      \"key\": \"map\",\n      "
            "\"path\": \"mods/map.jar\",\n      \"name\": \"Map\"\n    }\n  ],\n  \"selected\": [\n    \"map\"\n  ]\n}");
  EXPECT_EQ(read_optional_choices(dir.path()), (OptionalRecord{1, kKnown, {"map"}}));
}

TEST(OptionalChoicesTest, TwoEmptyListsRemoveTheRecordAndAMissingOneIsFine) {
  test::TempDir dir;
  ASSERT_TRUE(write_optional_choices(dir.path(), {}, {}));
  // With nothing to record, not even the workspace folder may be made.
  EXPECT_FALSE(fs::exists(dir.path() / ".olvex-update"));
  ASSERT_TRUE(write_optional_choices(dir.path(), kKnown, {}));
  ASSERT_TRUE(write_optional_choices(dir.path(), {}, {}));
  EXPECT_FALSE(fs::exists(optional_record_path(dir.path())));
  // Only the selection left still makes a record.
  ASSERT_TRUE(write_optional_choices(dir.path(), {}, {"gone"}));
  EXPECT_EQ(read_optional_choices(dir.path()), (OptionalRecord{1, {}, {"gone"}}));

  fs::remove(optional_record_path(dir.path()));
  // A folder that is not empty now stands in the record's place and cannot be removed as a file
  // would be. A missing record counts as success, but this failure has to reach the caller.
  fs::create_directories(optional_record_path(dir.path()) / "inside");
  auto refused = write_optional_choices(dir.path(), {}, {});
  EXPECT_FALSE(refused);
}

TEST(OptionalChoicesTest, DamagedRecordsReadAsNone) {
  // In order: a member given twice, a second value after the object, a schema given as text, a
  // known file without path and name, a negative schema, and an empty file. Each is refused whole;
  // no usable part is kept.
  for (const char* text : {R"({"schema":1,"known":[],"selected":[],"selected":[]})",
                           R"({"schema":1,"known":[],"selected":[]} [])", R"({"schema":"1","known":[],"selected":[]})",
                           R"({"schema":1,"known":[{"key":"a"}],"selected":[]})", R"({"schema":-1})", ""}) {
    SCOPED_TRACE(text);
    test::TempDir dir;
    fs::create_directories(dir.path() / ".olvex-update");
    std::ofstream(optional_record_path(dir.path())) << text;
    EXPECT_FALSE(read_optional_choices(dir.path()));
  }
  test::TempDir dir;
  // A folder at the record's path reads as no record too.
  fs::create_directories(optional_record_path(dir.path()));
  EXPECT_FALSE(read_optional_choices(dir.path()));
}

TEST(OptionalChoicesTest, MembersLeftOutReadAsEmpty) {
  struct Case {
    const char* text;
    OptionalRecord record;
  };
  // A missing schema reads as 1, a missing list as empty, and an unknown member is ignored. A
  // schema of 4 is read and kept as it is.
  const Case cases[] = {
      {R"({"schema":1,"known":[]})", {1, {}, {}}},
      {R"({"selected":["map"],"extra":{"any":[1]}})", {1, {}, {"map"}}},
      {R"( { "schema" : 4 } )", {4, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    fs::create_directories(dir.path() / ".olvex-update");
    std::ofstream(optional_record_path(dir.path())) << c.text;
    EXPECT_EQ(read_optional_choices(dir.path()), c.record);
  }
}

TEST(OptionalChoicesTest, AWriteStoppedAtAnyStepLeavesTheOldRecordOrTheNew) {
  test::TempDir dir;
  const OptionalRecord old_record{1, kKnown, {}};
  // Differs from the old record only in the selection, so a result that equals neither of them is
  // a damaged write.
  const OptionalRecord new_record{1, kKnown, {"shaders", "map"}};
  modpack_update::testing::expect_old_or_new_at_every_step<OptionalRecord>(
      [&] {
        // Clears whatever a stopped write may have left, so that each attempt starts from the old
        // record alone.
        fs::remove_all(dir.path() / ".olvex-update");
        ASSERT_TRUE(write_optional_choices(dir.path(), old_record.known, old_record.selected));
      },
      [&](utils::FileOps& ops) {
        // Only this write goes through the `ops` it is given. The one that sets up the old record
        // uses the default and cannot be stopped.
        return write_optional_choices(dir.path(), new_record.known, new_record.selected, ops).has_value();
      },
      [&] { return read_optional_choices(dir.path()); }, old_record, new_record, dir.path() / ".olvex-update");
}

}  // namespace
}  // namespace olvex::instance::modpack_update::apply
