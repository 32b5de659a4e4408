// Journal operations, release files, previous release files, publish job records and the
// journal's commit state.

#include "instance/modpack_update/journal_records.hpp"

#include <gtest/gtest.h>

#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "record_cases.hpp"

namespace olvex::instance::modpack_update::testing {
namespace {

// The fields in array form run path, hadOriginal, movesDisabled, writesEnabled, writesDisabled,
// prunedDirs. The first three are required and the rest may be left out, so an array of three is
// read and one of two is not. Null is accepted for writesEnabled but not for prunedDirs, whose
// default applies just when the field is absent.
TEST(JournalOpTest, RequiredDefaultedAndNullWritesEnabled) {
  expect_text_cases<JournalOp>({
      {R"({"path": "a", "hadOriginal": true, "movesDisabled": false})", "ok"},
      {R"({"path": "a", "hadOriginal": true, "movesDisabled": false, "writesEnabled": null})", "ok"},
      {R"({"path": "a", "hadOriginal": true})", "missing field `movesDisabled`"},
      {R"({"path": "a", "hadOriginal": true, "movesDisabled": false, "prunedDirs": null})",
       "invalid type: null, expected a sequence"},
      {R"(["a", true])", "invalid length 2, expected struct JournalOp with 6 elements"},
      {R"(["a", true, false])", "ok"},
      {R"(["a", true, false, null, true, ["d"]])", "ok"},
      {R"(["a", true, false, null, true, [], 1])", "trailing characters"},
  });
  // An absent writesEnabled reads as empty, and writing puts it out as an explicit null: the
  // written form has all six keys, even where the input had three.
  const auto op = read_ok<JournalOp>(R"({"path": "a", "hadOriginal": true, "movesDisabled": false})");
  EXPECT_FALSE(op.writes_enabled);
  EXPECT_FALSE(op.writes_disabled);
  EXPECT_TRUE(op.pruned_dirs.empty());
  expect_written(op, R"({"path":"a","hadOriginal":true,"movesDisabled":false,"writesEnabled":null,"writesDisabled":false,"prunedDirs":[]})",
                 "{\n  \"path\": \"a\",\n  \"hadOriginal\": true,\n  \"movesDisabled\": false,\n"
                 "  \"writesEnabled\": null,\n  \"writesDisabled\": false,\n  \"prunedDirs\": []\n}");
  expect_written(JournalOp{"m/b.jar", false, true, true, false, {"config/x"}},
                 R"({"path":"m/b.jar","hadOriginal":false,"movesDisabled":true,"writesEnabled":true,"writesDisabled":false,"prunedDirs":["config/x"]})");
}

TEST(ReleaseFileTest, StrictWhereThePreviousFileIsLenient) {
  // The unknown key `env` is skipped, not refused. In array form the size is the third element, so
  // two elements fail at length 2, and a sixth is left over after the five fields.
  expect_text_cases<ReleaseFile>({
      {R"({"path": "a", "size": 1})", "missing field `sha1`"},
      {R"({"path": "a", "sha1": "s", "size": 1, "env": {"client": "required"}})", "ok"},
      {R"(["a", "s"])", "invalid length 2, expected struct ReleaseFile with 5 elements"},
      {R"(["a", "s", 1, false, false, 0])", "trailing characters"},
  });
  expect_written(ReleaseFile{"a", "s", 1, false, true},
                 R"({"path":"a","sha1":"s","size":1,"disabled":false,"once":true})");
  // These go through a parsed value instead of text, hence the other wording for the same surplus
  // sixth element: the array's full length is known, so it is named.
  expect_value_cases<PreviousFile>({
      {R"({"path": "a"})", "ok"},
      {R"([])", "invalid length 0, expected struct PreviousFile with 5 elements"},
      {R"(["a", "s", 1, false, false, 0])", "invalid length 6, expected fewer elements in array"},
      {R"({"path": "a", "size": -1})", "invalid value: integer `-1`, expected u64"},
  });
  auto previous = previous_files_from_value(*json::parse(R"([{"path": "a"}])"));
  ASSERT_TRUE(previous);
  // Only the path was given; the hash falls back to an empty string, the size to 0 and both flags
  // to false.
  EXPECT_EQ(previous->at(0), (PreviousFile{"a", "", 0, false, false}));
  EXPECT_EQ(previous_files_from_value(*json::parse("{}")).error().to_string(), "invalid type: map, expected a sequence");
}

TEST(PublishRecordsTest, RecordedFilesAndObjects) {
  // `stored` has no default, so leaving it out fails in the object form and in the array form
  // alike.
  expect_text_cases<RecordedObject>({
      {R"({"sha1": "s", "path": "/tmp/x"})", "missing field `stored`"},
      {R"(["s", "/tmp/x"])", "invalid length 2, expected struct RecordedObject with 3 elements"},
  });
  expect_text_cases<RecordedFile>({{R"(["a", "s"])", "invalid length 2, expected struct RecordedFile with 3 elements"}});
  expect_written(RecordedObject{"s", "/tmp/x y", true}, R"({"sha1":"s","path":"/tmp/x y","stored":true})");
  expect_written(RecordedFile{"a", "s", 2}, R"({"path":"a","sha1":"s","size":2})");
}

TEST(JournalStateTest, NamesAreExact) {
  // A state may be a bare string or an object with the name as its one key and null as its value;
  // any other value under the key is refused, and names are matched by case.
  expect_text_cases<JournalState>({
      {R"("committing")", "ok"},
      {R"({"committed": null})", "ok"},
      {R"("Committed")", "unknown variant `Committed`, expected `committing` or `committed`"},
      {R"({"committed": true})", "invalid type: boolean `true`, expected unit"},
      {R"(1)", "expected value"},
  });
  EXPECT_EQ(read_ok<JournalState>(R"({"committed": null})"), JournalState::Committed);
  // Writing uses the bare string, though reading takes both forms.
  expect_written(JournalState::Committing, R"("committing")");
}

TEST(ProgressStageTest, EveryStageRoundTripsAndLowerCaseFails) {
  // The stages are listed by hand, so a new one is not covered until it is added here.
  for (const ProgressStage stage : {ProgressStage::WaitingClient, ProgressStage::Preparing, ProgressStage::Locating,
                                    ProgressStage::Fetching, ProgressStage::Applying, ProgressStage::Finalizing}) {
    EXPECT_EQ(read_ok<ProgressStage>(*codec::encode_compact(stage)), stage);
  }
  // The last case holds two keys: after the first name and its null the object has to close, so
  // the comma is already an error, before `applying` is looked at.
  expect_text_cases<ProgressStage>({
      {R"("waitingclient")",
       "unknown variant `waitingclient`, expected one of `waitingClient`, `preparing`, `locating`, `fetching`, "
       "`applying`, `finalizing`"},
      {R"({"fetching": null})", "ok"},
      {R"({"fetching": true})", "invalid type: boolean `true`, expected unit"},
      {R"({"fetching": null, "applying": null})", "expected value"},
  });
}

}  // namespace
}  // namespace olvex::instance::modpack_update::testing
