// The staged local archive record: the reader as a table of files, the writer's layout, the
// writer stopped at each of its steps, and the update source it stands for.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/local_target.hpp"
#include "step_faults.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "instance/modpack_update/sources/channel_client.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// 40 lowercase hex digits, the form that staging accepts as an archive's SHA-1.
const std::string kSha1 = "0123456789abcdef0123456789abcdef01234567";

fs::path record_path(const fs::path& instance) { return instance / ".olvex-update" / "local-target.json"; }

// Makes the parent folders too, so a test can place a record in an instance that has no workspace
// yet.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The object form takes its members in any order and skips unknown ones; the array form goes by
// position. A missing, repeated or wrongly typed member, a cut-off text or anything but white
// space after the value gives no record, and the reader has no separate error for damage.
TEST(LocalTargetTest, ReaderTakesTheObjectOrArrayFormAndAnswersNoRecordForDamage) {
  struct Case {
    const char* text;
    std::optional<LocalTarget> expected;
  };
  const LocalTarget target{kSha1, "My pack"};
  const std::vector<Case> cases = {
      {R"({"sha1":"0123456789abcdef0123456789abcdef01234567","label":"My pack"})", target},
      {R"({"label":"My pack","sha1":"0123456789abcdef0123456789abcdef01234567","extra":[1,{"a":2}]})", target},
      {R"(["0123456789abcdef0123456789abcdef01234567","My pack"])", target},
      {" \n{\"sha1\":\"0123456789abcdef0123456789abcdef01234567\",\"label\":\"My pack\"}\n\t", target},
      {R"({"sha1":"0123456789abcdef0123456789abcdef01234567"})", std::nullopt},
      {R"(["0123456789abcdef0123456789abcdef01234567"])", std::nullopt},
      {R"({"sha1":"a","label":"b","sha1":"c"})", std::nullopt},
      {R"({"sha1":"a","label":"b"} x)", std::nullopt},
      {R"({"sha1":"a","label":"b"}{})", std::nullopt},
      {R"({"sha1":"a","label":5})", std::nullopt},
      {R"({"sha1":null,"label":"b"})", std::nullopt},
      {R"({"sha1":"a","label":"b")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new folder for each text, so a record from the previous case can't answer for this one.
    test::TempDir dir;
    write(record_path(dir.path()), c.text);
    EXPECT_EQ(read_local_target(dir.path()), c.expected);
  }

  test::TempDir dir;
  EXPECT_FALSE(read_local_target(dir.path()));
  // A folder in the record's place can't be read as a file; this too is answered as no record.
  fs::create_directories(record_path(dir.path()));
  EXPECT_FALSE(read_local_target(dir.path()));
}

TEST(LocalTargetTest, StagingWritesThePrettyRecordAndRemovalIgnoresAMissingFile) {
  test::TempDir dir;
  // Neither "instances" nor "a" exists yet, so staging has to make the whole chain of folders.
  const fs::path instance = dir.path() / "instances" / "a";
  ASSERT_TRUE(stage_local_target(instance, {kSha1, "Pack \"2\""}));
  // The exact bytes: two spaces of indentation, sha1 before label, escaped quotes and no newline
  // at the end.
  EXPECT_EQ(utils::read_file(record_path(instance)).value(),
            "{\n  \"sha1\": \"" + kSha1 + "\",\n  \"label\": \"Pack \\\"2\\\"\"\n}");
  EXPECT_EQ(read_local_target(instance), (LocalTarget{kSha1, "Pack \"2\""}));

  remove_local_target(instance);
  EXPECT_FALSE(fs::exists(record_path(instance)));
  // The record is already gone here, and in the next call even the instance folder is missing.
  // Removal returns nothing, so callers may run it without checking first.
  remove_local_target(instance);
  remove_local_target(dir.path() / "nowhere");
}

// The SHA-1 is checked before the disk is touched. Path characters, uppercase digits, a short
// value and a NUL in the last place are all refused as InvalidInput.
TEST(LocalTargetTest, ASha1ThatNamesNoArchiveIsNotStaged) {
  test::TempDir dir;
  // The last value is 39 good digits and a NUL, 40 characters in all, so a check of the length
  // alone would let it through.
  for (const std::string& sha1 : {std::string("../../x"), std::string(40, 'A'), std::string("abc"),
                                 kSha1.substr(0, 39) + std::string(1, '\0')}) {
    SCOPED_TRACE(sha1);
    auto staged = stage_local_target(dir.path(), {sha1, "x"});
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind(), utils::IoErrorKind::InvalidInput);
  }
  // Even the workspace folder must not appear for a refused value.
  EXPECT_FALSE(fs::exists(dir.path() / ".olvex-update"));
}

// Runs the staging against both starting states. The record read back after a cut-off must be the
// complete old one or the complete new one; with no earlier record, "old" means that none is read.
TEST(LocalTargetTest, AStagingStoppedAtAnyStepLeavesTheOldRecordOrTheNew) {
  test::TempDir dir;
  const LocalTarget old_target{kSha1, "old"};
  // The two records differ in both members, so a mixture of them would equal neither.
  const LocalTarget new_target{std::string(40, 'e'), "new"};
  for (const bool had_record : {true, false}) {
    SCOPED_TRACE(had_record ? "replacing a record" : "first record");
    testing::expect_old_or_new_at_every_step<LocalTarget>(
        [&] {
          // Wipes the workspace before laying out the starting state, so nothing from an earlier
          // cut-off run, such as a temporary file, carries into the next.
          fs::remove_all(dir.path() / ".olvex-update");
          if (had_record) {
            ASSERT_TRUE(stage_local_target(dir.path(), old_target));
          }
        },
        [&](utils::FileOps& ops) { return stage_local_target(dir.path(), new_target, ops).has_value(); },
        [&] { return read_local_target(dir.path()); },
        had_record ? std::optional<LocalTarget>(old_target) : std::nullopt, new_target, dir.path() / ".olvex-update");
  }
}

TEST(LocalTargetTest, AFailedStepIsReportedWithTheFileItConcerns) {
  test::TempDir dir;
  // The first file operation fails with ENOSPC, which the error text must show as DISK_FULL
  // together with a path in the workspace.
  utils::StepFaultFileOps faulty(1, utils::StepFaultFileOps::Mode::Fail, ENOSPC);
  auto staged = stage_local_target(dir.path(), {kSha1, "x"}, faulty);
  ASSERT_FALSE(staged);
  EXPECT_NE(staged.error().to_string().find("DISK_FULL"), std::string::npos) << staged.error().to_string();
  EXPECT_NE(staged.error().to_string().find(".olvex-update"), std::string::npos) << staged.error().to_string();
}

// The SHA-1 doubles as the version id, since a picked archive has no release id of its own. The
// empty url marks that there is nowhere to download it from.
TEST(LocalTargetTest, TheStagedArchiveIsAnArchiveSourceWithoutAddress) {
  const sources::UpdateSource source = local_update_source({kSha1, "Label"});
  EXPECT_EQ(source.version_id, kSha1);
  EXPECT_EQ(source.label, "Label");
  // get_if gives null when the variant holds another kind of source, so the assertion must come
  // before the members are read.
  const auto* archive = std::get_if<sources::UpdateSource::Archive>(&source.source);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->url, "");
  EXPECT_EQ(archive->sha1, kSha1);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
