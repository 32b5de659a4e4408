// Reading "release.json": when the stored record is used and when the baseline's record
// stands in for it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance/modpack_update/release/release_reading.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::modpack_update::release {
namespace {

ModpackBaseline baseline_of(std::string version_id) {
  ModpackBaseline baseline;
  baseline.origin.version_id = std::move(version_id);
  // Only the first two entries reach a release made from this baseline. The dormant file does have
  // a hash and the unhashed one is managed, so each tests a single reason for being left out.
  baseline.files = {
      {"config/a.txt", "aa", 3, false, BaselineFileState::Managed},
      {"mods/b.jar", "bb", 4, true, BaselineFileState::Managed},
      {"mods/dormant.jar", "cc", 5, false, BaselineFileState::Dormant},
      {"mods/unhashed.jar", "", 6, false, BaselineFileState::Managed},
  };
  return baseline;
}

TEST(ReleaseReadingTest, PathOfTheRecord) {
  // The other tests write the record wherever this function points, so only this spelled-out path
  // would show a changed file name.
  EXPECT_EQ(release_record_path("/games/pack"), std::filesystem::path("/games/pack/.olvex-update/release.json"));
}

TEST(ReleaseReadingTest, StoredRecordOrTheBaselines) {
  const std::string stored =
      R"({"schema":1,"versionId":"42","label":"1.4.0","files":[{"path":"x","sha1":"dd","size":1,"once":true}],
          "rules":[{"path":"saves","kind":"dir","state":"ignore"}],"rulesManifest":true,"extra":[1]})";
  struct Case {
    std::string what;
    std::optional<std::string> file;  // none: no file at all
    // Matches the stored ids by default, so in rows such as schema 2 or the duplicate key nothing
    // but the text itself can cause the fallback.
    std::string baseline_version = "42";
    bool stored = false;
  };
  // Version ids are compared exactly: 42 followed by a blank does not match 42, while two empty
  // ids do match. The array form gives schema, version id, label and files by position.
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt},
           {"the release the baseline names", stored, "42", true},
           {"the array form", R"([1,"42","L",[]])", "42", true},
           {"schema 2", R"({"schema":2,"versionId":"42","label":"L","files":[]})"},
           {"a version id one blank apart", R"({"schema":1,"versionId":"42","label":"L","files":[]})", "42 "},
           {"an earlier release", stored, "41"},
           {"text after the value", stored + " x"},
           {"a duplicate key", R"({"schema":1,"schema":1,"versionId":"42","label":"L","files":[]})"},
           {"no files", R"({"schema":1,"versionId":"42","label":"L"})"},
           {"not JSON", "\x01\x02"},
           {"an empty version id on both sides", R"({"schema":1,"versionId":"","label":"L","files":[]})", "", true},
       }) {
    // A new folder for each row keeps a record written by an earlier row from being read in this
    // one.
    test::TempDir dir("olvex-release");
    if (c.file) {
      std::filesystem::create_directories(dir.path() / ".olvex-update");
      std::ofstream(release_record_path(dir.path()), std::ios::binary) << *c.file;
    }
    const ModpackBaseline baseline = baseline_of(c.baseline_version);
    const Release read = read_release_record(dir.path(), baseline);
    if (c.stored) {
      Release expected;
      // Decoding the same text gives the expected record, so this checks which record was chosen,
      // not how its fields are read.
      EXPECT_TRUE(codec::decode_text(*c.file, expected));
      EXPECT_EQ(read, expected) << c.what;
    } else {
      EXPECT_EQ(read, release_from_baseline(baseline)) << c.what;
    }
  }
}

TEST(ReleaseReadingTest, BaselinesRecord) {
  test::TempDir dir("olvex-release");
  const Release read = read_release_record(dir.path(), baseline_of("7"));
  EXPECT_EQ(read.schema, 1U);
  EXPECT_EQ(read.version_id, "7");
  EXPECT_EQ(read.label, "7");
  EXPECT_TRUE(read.rules.empty());
  EXPECT_FALSE(read.rules_manifest);
  EXPECT_EQ(read.files, (std::vector<ReleaseFile>{{"config/a.txt", "aa", 3, false, false}, {"mods/b.jar", "bb", 4, true, false}}));
  // A stored record without rules and flag is used with neither.
  std::filesystem::create_directories(dir.path() / ".olvex-update");
  std::ofstream(release_record_path(dir.path())) << R"({"schema":1,"versionId":"7","label":"v7","files":[]})";
  const Release stored = read_release_record(dir.path(), baseline_of("7"));
  // The label v7 differs from the fallback label 7, and the empty file list below from the
  // baseline's two files, so both show that the stored record was used this time.
  EXPECT_EQ(stored.label, "v7");
  EXPECT_TRUE(stored.rules.empty());
  EXPECT_FALSE(stored.rules_manifest);
  EXPECT_TRUE(stored.files.empty());
}

}  // namespace
}  // namespace olvex::instance::modpack_update::release
