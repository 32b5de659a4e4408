// The publish job record and its store: the record's text (key order, nulls written), the
// reading rules, ids that can never name a file outside the folder, saves that leave the old
// record or the new one whatever step fails or stops, and the listing with the job list's
// resumable rule.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "instance/modpack_publish/record/job_record.hpp"
#include "instance/modpack_publish/record/job_sets.hpp"
#include "support/kill_at_step_file_ops.hpp"
#include "support/temp_dir.hpp"
#include "utils/atomic_file.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_ops.hpp"

namespace olvex::instance::modpack_publish::record {
namespace job_record_test {

namespace fs = std::filesystem;

// Creates the parent folders first, so a test can name a nested path such as
// "job-1.work/patches/a.json" directly. Binary mode keeps line ends as given, and the stream
// closes at the end of the statement, so the code under test sees the whole text. An existing file
// is replaced.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that can't be read gives a marker text instead of ending the test, so a comparison fails
// with a message that shows what happened.
std::string read_text(const fs::path& path) {
  auto bytes = utils::read_file(path);
  return bytes ? *bytes : std::string("<unreadable>");
}

// Phase, error, project name, mmcPack, pack and upload keep the defaults of JobRecord; the first
// test pins these as "uploading" and nulls. Equal arguments give equal records, so a test can
// build its expected value again instead of keeping the first one. `created_at` is a parameter
// because the listing sorts by it.
JobRecord sample_record(const std::string& id, std::int64_t created_at = 1700000000000) {
  JobRecord record;
  record.id = id;
  record.created_at = created_at;
  record.instance_id = "inst-1";
  record.instance_name = "Pack";
  record.project_slug = "kelm-pack";
  record.version_id = 42;
  record.version_number = "1.0.0";
  record.files = {{"mods/a.jar", std::string(40, 'a'), 7}};
  record.skipped = {"olvexcfg.json"};
  record.objects = {{std::string(40, 'a'), "/games/v/mods/a.jar", true}};
  return record;
}

// The body of a complete record with `schema` and `extra` members spliced in after "id".
std::string record_text(const std::string& schema = "2", const std::string& extra = "") {
  // `schema` goes in as raw text, so a case can write 2.0 or -2 as well as a valid number. `extra`
  // has to bring its own leading comma: passing ,"id":"job-1" yields a record with the key "id"
  // twice.
  return R"({"schema":)" + schema + R"(,"id":"job-1")" + extra +
         R"(,"phase":"failed","error":"x","createdAt":5,"instanceId":"i","instanceName":"n",
           "projectSlug":"s","projectName":null,"versionId":-9,"versionNumber":"1",
           "files":[{"path":"a","sha1":"b","size":1}],"mmcPack":{"components":[]},"skipped":[],
           "objects":[{"sha1":"b","path":"/x/a","stored":false}],"pack":{"sha1":"c","size":3},
           "upload":{"id":"u","partSize":8,"partCount":1,"generation":0}})";
}

TEST(JobRecordTest, TheRecordIsWrittenInItsKeyOrderWithNullsAndReadsBack) {
  test::TempDir dir;
  JobRecord record = sample_record("job-1");
  // The folder does not exist yet in the fresh temporary directory, so this save also has to
  // create it.
  ASSERT_TRUE(save_publish_record(record, dir.path() / "modpack-publish"));
  // The comparison is byte for byte: two-space indent, one array element per line, no newline
  // after the last brace. A change in key order or spacing fails here even if the record would
  // still load.
  const std::string expected = R"({
  "schema": 2,
  "id": "job-1",
  "phase": "uploading",
  "error": null,
  "createdAt": 1700000000000,
  "instanceId": "inst-1",
  "instanceName": "Pack",
  "projectSlug": "kelm-pack",
  "projectName": null,
  "versionId": 42,
  "versionNumber": "1.0.0",
  "files": [
    {
      "path": "mods/a.jar",
      "sha1": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "size": 7
    }
  ],
  "mmcPack": null,
  "skipped": [
    "olvexcfg.json"
  ],
  "objects": [
    {
      "sha1": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "path": "/games/v/mods/a.jar",
      "stored": true
    }
  ],
  "pack": null,
  "upload": null
})";
  EXPECT_EQ(read_text(dir / "modpack-publish/job-1.json"), expected);
  // The temporary file carries the record's name plus ".tmp"; after a successful save the rename
  // has consumed it.
  EXPECT_FALSE(fs::exists(dir / "modpack-publish/job-1.json.tmp"));

  // The second save fills in the five fields that were null above, so the round trip covers their
  // written form too. It goes over the existing file, which shows that a save replaces rather than
  // refuses.
  record.phase = JobPhase::Processing;
  record.error = "e";
  record.project_name = "Kelm";
  record.mmc_pack = json::Value::object({{"formatVersion", 1}});
  record.pack = RecordedPack{std::string(40, 'c'), 99};
  record.upload = RecordedUpload{"up", 1 << 20, 3, 2};
  ASSERT_TRUE(save_publish_record(record, dir.path() / "modpack-publish"));
  auto loaded = load_publish_record(dir.path() / "modpack-publish", "job-1");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, record);
}

TEST(JobRecordTest, ReadingRules) {
  test::TempDir dir;
  struct Case {
    std::string text;
    std::string outcome;  // "ok" or the load's error
  };
  const std::string damaged(kJobRecordDamaged);
  const std::string incompatible(kJobIncompatible);
  // Leaves out error, projectName, mmcPack, pack and upload, the keys a record may lack. Every
  // other key is present, so cases built on it are not damaged merely by absence.
  const std::string minimal = R"({"schema":2,"id":"job-1","phase":"uploading","createdAt":1,"instanceId":"i",
    "instanceName":"n","projectSlug":"s","versionId":1,"versionNumber":"1","files":[],"skipped":[],"objects":[]})";
  // Cutting the last character of `minimal` drops its closing brace, so another member can be
  // appended before a new one. The large numbers sit just past a limit: 4294967296 is 2^32, one
  // more than 32 unsigned bits hold, and 9223372036854775808 is 2^63, one more than a signed
  // 64-bit integer holds. In a complete record, schema 1 or 3 is incompatible, while -2 or 2.0 is
  // damaged.
  const std::vector<Case> cases = {
      {record_text(), "ok"},
      {minimal, "ok"},
      {record_text("2", R"(,"unknown":[1,{"x":2}])"), "ok"},
      {record_text() + " \n\t", "ok"},
      {record_text("2", R"(,"id":"job-1")"), damaged},
      {record_text() + " {}", damaged},
      {record_text() + "x", damaged},
      {"", damaged},
      {"[]", damaged},
      {record_text("1"), incompatible},
      {record_text("3"), incompatible},
      // The parse comes first: an old record that also lacks a key is damaged.
      {R"({"schema":1,"id":"job-1"})", damaged},
      {record_text("-2"), damaged},
      {record_text("2.0"), damaged},
      {R"({"schema":2})", damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"upload":{"id":"u","partSize":-1,"partCount":1,"generation":0}})",
       damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"upload":{"id":"u","partSize":1.5,"partCount":1,"generation":0}})",
       damaged},
      {minimal.substr(0, minimal.size() - 1) +
           R"(,"upload":{"id":"u","partSize":1,"partCount":4294967296,"generation":0}})",
       damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"upload":{"id":"u","partSize":1,"partCount":1}})", damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"pack":{"sha1":"c"}})", damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"versionId":9223372036854775808})", damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"phase":"done"})", damaged},
      {minimal.substr(0, minimal.size() - 1) + R"(,"objects":[{"sha1":"b","path":"/a"}]})", damaged},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file. The id in the texts stays "job-1" to match the name it
    // is loaded by.
    write_text(dir / "job-1.json", c.text);
    auto loaded = load_publish_record(dir.path(), "job-1");
    EXPECT_EQ(loaded ? std::string("ok") : loaded.error().message, c.outcome) << c.text;
  }
  EXPECT_EQ(load_publish_record(dir.path(), "job-2").error().message, kJobNotFound);
  // A folder that bears a record's name counts as no record, not as a damaged one.
  fs::create_directories(dir / "job-3.json");
  EXPECT_EQ(load_publish_record(dir.path(), "job-3").error().message, kJobNotFound);

  // The five keys that may be absent read as null and are written as null by the next save.
  write_text(dir / "job-1.json", minimal);
  auto loaded = load_publish_record(dir.path(), "job-1");
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->error || loaded->project_name || loaded->mmc_pack || loaded->pack || loaded->upload);
  // Saving what was just loaded turns absent keys into explicit nulls, so a record gains the full
  // key set the first time it is rewritten.
  ASSERT_TRUE(save_publish_record(*loaded, dir.path()));
  const std::string saved = read_text(dir / "job-1.json");
  for (const char* key : {R"("error": null)", R"("projectName": null)", R"("mmcPack": null)", R"("pack": null)",
                          R"("upload": null)"}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key;
  }
}

TEST(JobRecordTest, AnIdOutsideLettersDigitsAndHyphensNamesNoFile) {
  test::TempDir dir;
  // The records folder lies one level down so that a bad id would have something to hit: "../keep"
  // would reach keep.json beside the folder, and the empty id would reach records/.json.
  write_text(dir / "records/x.json", record_text());
  write_text(dir / "keep.json", "keep");
  write_text(dir / "records/.json", "keep");
  // The list covers the empty id, path separators of both kinds, dots, a space, a line break and a
  // letter outside ASCII. Validation has to refuse each before any path is built from it.
  for (const std::string id : {"", ".", "..", "../keep", "a b", "a/b", "a.b", "a\\b", "ä", "a\nb"}) {
    EXPECT_FALSE(is_valid_job_id(id)) << id;
    EXPECT_EQ(publish_job_paths(dir / "records", id).error().message, kInvalidJob) << id;
    EXPECT_EQ(load_publish_record(dir / "records", id).error().message, kInvalidJob) << id;
    EXPECT_EQ(save_publish_record(sample_record(id), dir / "records").error().message, kInvalidJob) << id;
    // Removal returns nothing to check, so its refusal shows only in the two "keep" files, which
    // are read after the loop.
    remove_publish_job_files(dir / "records", id);
  }
  EXPECT_EQ(read_text(dir / "keep.json"), "keep");
  EXPECT_EQ(read_text(dir / "records/.json"), "keep");
  EXPECT_TRUE(is_valid_job_id("0f5e-AB-9"));
  auto paths = publish_job_paths(dir / "records", "0f5e-AB-9");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->record, dir / "records/0f5e-AB-9.json");
  EXPECT_EQ(paths->pack, dir / "records/0f5e-AB-9.zip");
  EXPECT_EQ(paths->work, dir / "records/0f5e-AB-9.work");
}

TEST(JobRecordTest, RemovalTakesTheJobsFilesOnly) {
  struct Case {
    const char* name;
    // Both removal functions fit this one signature. A call through a pointer can't use default
    // arguments, so the file operations are passed explicitly below.
    void (*remove)(const fs::path&, std::string_view, utils::FileOps&);
    bool record_stays;
  };
  const Case cases[] = {
      {"all the job's files", &remove_publish_job_files, false},
      {"all but the record", &remove_publish_job_files_but_record, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    ASSERT_TRUE(save_publish_record(sample_record("job-1"), dir.path()));
    // "job-10" starts with "job-1": removal that matched names by prefix would take this job's
    // record too.
    ASSERT_TRUE(save_publish_record(sample_record("job-10"), dir.path()));
    write_text(dir / "job-1.zip", "pack");
    write_text(dir / "job-1.json.tmp", "torn");
    write_text(dir / "job-1.work/patches/a.json", "{}");
    write_text(dir / "job-1.work/pack.zip", "the pack before its flush");
    c.remove(dir.path(), "job-1", utils::system_file_ops());
    EXPECT_EQ(fs::exists(dir / "job-1.json"), c.record_stays);
    if (c.record_stays) {
      EXPECT_EQ(load_publish_record(dir.path(), "job-1").value(), sample_record("job-1"));
    }
    // The torn temporary file goes in both cases, even where the record stays, because it is not
    // part of the saved record.
    EXPECT_FALSE(fs::exists(dir / "job-1.json.tmp"));
    EXPECT_FALSE(fs::exists(dir / "job-1.zip"));
    EXPECT_FALSE(fs::exists(dir / "job-1.work"));
    EXPECT_TRUE(fs::exists(dir / "job-10.json"));
    c.remove(dir.path(), "job-1", utils::system_file_ops());  // nothing left: no failure either
  }
}

TEST(JobRecordTest, TheStartUpSweepTakesTheFilesOfJobsWithoutARecord) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made under the records folder
    bool stays;
  };
  // All cases share one folder and a single sweep, so each uses ids of its own. A job is kept if
  // it has a record file, a claim or a registration; names that are not a valid id plus a known
  // ending are left alone.
  const std::vector<Case> cases = {
      {"a pack written before the first save", {"stray-1.work/pack.zip"}, false},
      {"a pack and staged files", {"stray-2.zip", "stray-2.work/patches/a.json"}, false},
      {"a first save cut short", {"stray-3.json.tmp"}, false},
      {"a job with its record", {"kept-1.json", "kept-1.zip", "kept-1.work/pack.zip"}, true},
      {"a damaged record", {"kept-2.json", "kept-2.work/pack.zip"}, true},
      {"a job a command prepares", {"kept-claimed.work/pack.zip"}, true},
      {"a job running", {"kept-running.zip"}, true},
      {"no job's name", {"notes_1.zip", "notes.txt", ".zip"}, true},
  };
  for (const Case& c : cases) {
    // kept-1.json starts empty and receives a real record just below. kept-2.json keeps the text
    // "x", which does not parse: the file's existence protects the job's other files, not its
    // being readable.
    for (const std::string& file : c.files) write_text(dir / file, file == "kept-1.json" ? "" : "x");
  }
  ASSERT_TRUE(save_publish_record(sample_record("kept-1"), dir.path()));
  // Claims and registrations are keyed by id alone, with no folder, and outlive the temporary
  // directory. They must be held during the sweep and given back afterwards, or they would still
  // stand for later tests in the same process.
  auto claim = claim_publish_job("kept-claimed");
  ASSERT_TRUE(claim);
  ASSERT_TRUE(register_running_publish_job("kept-running"));
  remove_stray_publish_job_files(dir.path());
  release_publish_job_claim("kept-claimed");
  unregister_publish_job("kept-running");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& file : c.files) EXPECT_EQ(fs::exists(dir / file), c.stays) << file;
  }
  // The loop above looked at the files inside; these two lines check that the emptied work folders
  // went as well.
  EXPECT_FALSE(fs::exists(dir / "stray-1.work"));
  EXPECT_FALSE(fs::exists(dir / "stray-2.work"));
  EXPECT_EQ(load_publish_record(dir.path(), "kept-1").value(), sample_record("kept-1"));
}

TEST(JobRecordTest, AFailedSaveKeepsTheOldRecordAndNamesThePath) {
  test::TempDir dir;
  const JobRecord old_record = sample_record("job-1");
  ASSERT_TRUE(save_publish_record(old_record, dir.path()));
  const std::string old_text = read_text(dir / "job-1.json");
  JobRecord newer = old_record;
  newer.phase = JobPhase::Processing;

  // The disk fills while the temporary file is written.
  utils::StepFaultFileOps full(2, utils::StepFaultFileOps::Mode::Fail, ENOSPC);
  auto saved = save_publish_record(newer, dir.path(), full);
  ASSERT_FALSE(saved);
  // `rfind(text, 0) == 0` asks whether the message starts with the text. ENOSPC gets a code of its
  // own, whereas the EIO failures further down are reported as FILE_IO_FAILED.
  EXPECT_EQ(saved.error().message.rfind("DISK_FULL:", 0), 0u) << saved.error().message;
  EXPECT_NE(saved.error().message.find("job-1.json.tmp"), std::string::npos) << saved.error().message;
  EXPECT_EQ(read_text(dir / "job-1.json"), old_text);
  EXPECT_FALSE(fs::exists(dir / "job-1.json.tmp"));

  // Step by step: folder, remove leftover, create, write, sync, close, rename.
  std::size_t steps = 0;
  {
    // Asked to fail at step 0, the run completes and serves only to count the steps. Counting them
    // keeps the loop below complete if a save gains or loses one. The save wrote the newer record,
    // so the old one is put back before the loop.
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
    ASSERT_TRUE(save_publish_record(newer, dir.path(), counting));
    steps = counting.steps();
    ASSERT_TRUE(save_publish_record(old_record, dir.path()));
  }
  bool named_record = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    utils::StepFaultFileOps failing(step, utils::StepFaultFileOps::Mode::Fail, EIO);
    auto result = save_publish_record(newer, dir.path(), failing);
    // The file is read whether or not the save reported success, since an error alone does not
    // tell which record is on disk: a failure after the rename returns an error with the new text
    // in place.
    const std::string text = read_text(dir / "job-1.json");
    if (result) {
      // A failure to make a folder that exists is no failure.
      EXPECT_NE(text, old_text) << step;
    } else {
      EXPECT_EQ(result.error().message.rfind("FILE_IO_FAILED:", 0), 0u) << result.error().message;
      // The closing quote in the search text matters: it matches a message that quotes the
      // record's own path but not one that quotes job-1.json.tmp.
      if (result.error().message.find("job-1.json\"") != std::string::npos) named_record = true;
      // Past the rename only the folder's flush can fail.
      if (text != old_text) {
        EXPECT_EQ(step, steps) << result.error().message;
      }
    }
    EXPECT_FALSE(fs::exists(dir / "job-1.json.tmp")) << step;
    // A pass may have left the newer record, and the next one compares against the old text, so
    // each pass starts again from the old record.
    ASSERT_TRUE(save_publish_record(old_record, dir.path()));
  }
  EXPECT_TRUE(named_record) << "a failed rename names the record";

  JobRecord bad = old_record;
  // The byte 0xFF never occurs in valid UTF-8, so this path can't be written as JSON text. The
  // save is refused with the encoding error and the old record stays as it was.
  bad.objects.push_back({std::string(40, 'b'), fs::path(std::string("/x/\xff.jar")), false});
  auto refused = save_publish_record(bad, dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_text(dir / "job-1.json"), old_text);
}

TEST(JobRecordTest, AStopAtAnyStepOfASaveLeavesTheOldRecordOrTheNew) {
  test::TempDir dir;
  const JobRecord old_record = sample_record("job-1");
  JobRecord newer = old_record;
  newer.phase = JobPhase::Failed;
  newer.error = "云盘上传会话已失效，需要重新上传";
  newer.upload = RecordedUpload{"u", 5, 1, 0};
  const fs::path records = dir / "modpack-publish";
  ASSERT_TRUE(save_publish_record(old_record, records));

  std::size_t steps = 0;
  // Step 0 stops nothing: the save runs to its end and `steps` receives how many steps it took.
  // The newer record is then on disk, so the old one is restored before the loop.
  ASSERT_EQ(test::run_killed_at(0, [&](utils::FileOps& ops) { return bool(save_publish_record(newer, records, ops)); },
                                &steps),
            1000);
  // Guards the loop below: with a count of zero it would run no pass and check no stop at all.
  ASSERT_GT(steps, 4u);
  ASSERT_TRUE(save_publish_record(old_record, records));
  bool saw_new = false;
  for (std::size_t step = 1; step <= steps; ++step) {
    const int ended =
        test::run_killed_at(step, [&](utils::FileOps& ops) { return bool(save_publish_record(newer, records, ops)); });
    // SIGKILL can't be caught, so no cleanup code runs. Unlike the failing steps in the previous
    // test, a stop may therefore leave job-1.json.tmp behind.
    EXPECT_EQ(ended, SIGKILL) << step;
    auto loaded = load_publish_record(records, "job-1");
    ASSERT_TRUE(loaded) << step << ": " << loaded.error().message;
    EXPECT_TRUE(*loaded == old_record || *loaded == newer) << step;
    // Remembers whether any stop came late enough to leave the new record. Without this, the
    // either-or check above would also pass if every stop left the old one.
    saw_new = saw_new || *loaded == newer;
    // A temporary file the stop left is never listed, and the next save replaces it.
    const std::vector<JobRecord> listed = list_publish_records(records);
    ASSERT_EQ(listed.size(), 1u) << step;
    EXPECT_EQ(listed[0], *loaded);
    // This save runs with the ordinary file operations over whatever the stop left. It shows that
    // a leftover does not block the next save, and it resets the folder for the next pass.
    ASSERT_TRUE(save_publish_record(old_record, records)) << step;
    EXPECT_FALSE(fs::exists(records / "job-1.json.tmp")) << step;
    EXPECT_EQ(*load_publish_record(records, "job-1"), old_record);
  }
  EXPECT_TRUE(saw_new) << "the stop at the folder's flush comes after the rename";
}

TEST(JobRecordTest, TheListingReadsRecordFilesOnlyOldestFirst) {
  test::TempDir dir;
  // Saved out of order, with two equal times, so neither the order of saving nor the order of
  // names can pass for the order by `created_at`.
  ASSERT_TRUE(save_publish_record(sample_record("late", 300), dir.path()));
  ASSERT_TRUE(save_publish_record(sample_record("early", 100), dir.path()));
  ASSERT_TRUE(save_publish_record(sample_record("tie-a", 200), dir.path()));
  ASSERT_TRUE(save_publish_record(sample_record("tie-b", 200), dir.path()));
  // A complete record under a name that must not be listed. Its id is "job-1", so reading it by
  // mistake would add another "job-1" to the result.
  write_text(dir / "torn.json.tmp", record_text());
  write_text(dir / ".json", record_text());
  write_text(dir / "UPPER.JSON", R"({"id":"UPPER"})");
  // The ending is matched with its case. This copy holds a valid record, so a match that ignored
  // case would list "early" twice.
  fs::copy_file(dir / "early.json", dir / "CAPS.JSON");
  write_text(dir / "notes.txt", "notes");
  write_text(dir / "late.zip", "PK");
  fs::create_directories(dir / "late.work");
  write_text(dir / "broken.json", "{");
  // The text is valid, but the name without its ending is "a.b", and a dot is not allowed in a job
  // id.
  write_text(dir / "a.b.json", record_text());
  write_text(dir / "old.json", record_text("1"));
  // A record whose "id" differs from its file name is still read by its file name.
  write_text(dir / "named.json", record_text());

  std::vector<std::string> ids;
  for (const JobRecord& record : list_publish_records(dir.path())) ids.push_back(record.id);
  // Equal times keep the folder's order.
  std::vector<std::string> ties;
  // The standard leaves the order of a directory iteration unspecified, so the expected order of
  // the two ties is read from the folder itself. The first five characters of "tie-a.json" are the
  // id "tie-a".
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "tie-a.json" || name == "tie-b.json") ties.push_back(name.substr(0, 5));
  }
  ASSERT_EQ(ties.size(), 2u);
  // "job-1" comes from named.json and leads because its createdAt is 5, before 100, 200, 200 and
  // 300. The broken record and the one with schema 1 are passed over without failing the listing,
  // and the checks below show they stay on disk.
  EXPECT_EQ(ids, (std::vector<std::string>{"job-1", "early", ties[0], ties[1], "late"}));
  EXPECT_TRUE(fs::exists(dir / "broken.json"));
  EXPECT_TRUE(fs::exists(dir / "old.json"));
  // A folder that does not exist is an empty list, not an error.
  EXPECT_TRUE(list_publish_records(dir / "missing").empty());
}

TEST(JobRecordTest, ResumableRules) {
  struct Case {
    JobPhase phase;
    std::optional<std::string> error;
    bool resumable;
  };
  // Outside the failed phase, the error text does not count. For a failed job, certain texts rule
  // out resuming, matched anywhere in the error and with their case: "x
  // MODPACK_UPLOAD_VERIFY_FAILED y" blocks, "modpack_publish_stale" does not.
  // MODPACK_UPLOAD_RESTARTED blocks alone, but not beside 需要重新上传 or 请重新提交. A failed job with a
  // null or empty error is resumable.
  const std::vector<Case> cases = {
      {JobPhase::Uploading, "MODPACK_PUBLISH_STALE", true},
      {JobPhase::Processing, "平台上已找不到这个版本，请放弃这个任务后重新发布", true},
      {JobPhase::Failed, std::nullopt, true},
      {JobPhase::Failed, "", true},
      {JobPhase::Failed, "NETWORK_ERROR", true},
      {JobPhase::Failed, "云盘上传会话已失效，需要重新上传", true},
      {JobPhase::Failed, "需要重新上传 MODPACK_UPLOAD_RESTARTED", true},
      {JobPhase::Failed, "MODPACK_UPLOAD_RESTARTED; 请重新提交", true},
      {JobPhase::Failed, "平台上已找不到这个版本，请放弃这个任务后重新发布", false},
      {JobPhase::Failed, "MODPACK_PUBLISH_STALE", false},
      {JobPhase::Failed, "x MODPACK_UPLOAD_VERIFY_FAILED y", false},
      {JobPhase::Failed, "MODPACK_UPLOAD_SESSION_GONE", false},
      {JobPhase::Failed, "MODPACK_UPLOAD_RESTARTED", false},
      {JobPhase::Failed, "modpack_publish_stale", true},
  };
  for (const Case& c : cases) {
    JobRecord record = sample_record("job-1");
    record.phase = c.phase;
    record.error = c.error;
    EXPECT_EQ(is_resumable_job(record), c.resumable) << c.error.value_or("<null>");
  }
}

TEST(JobRecordTest, TheJobListLeavesRunningJobsOut) {
  test::TempDir dir;
  JobRecord failed = sample_record("job-run-a", 1);
  failed.phase = JobPhase::Failed;
  failed.error = "MODPACK_PUBLISH_STALE";
  ASSERT_TRUE(save_publish_record(failed, dir.path()));
  ASSERT_TRUE(save_publish_record(sample_record("job-run-b", 2), dir.path()));
  ASSERT_TRUE(register_running_publish_job("job-run-b"));
  // Registering an id that is already registered is refused, so one job can't be run twice at
  // once.
  EXPECT_FALSE(register_running_publish_job("job-run-b"));
  const std::vector<PublishJobEntry> entries = publish_job_entries(dir.path());
  // The registration is dropped as soon as the list is taken, before the first assertion that
  // could leave the test early and keep the id registered.
  unregister_publish_job("job-run-b");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (PublishJobEntry{"job-run-a", "inst-1", "Pack", "kelm-pack", "1.0.0", JobPhase::Failed,
                                         "MODPACK_PUBLISH_STALE", false, 1}));
  // Pins the key names, their order and the phase as lower-case text. `resumable` is not stored in
  // the record; it is worked out for the entry, here false because the error is
  // MODPACK_PUBLISH_STALE.
  EXPECT_EQ(*codec::encode_compact(entries[0]),
            R"({"jobId":"job-run-a","instanceId":"inst-1","instanceName":"Pack","projectSlug":"kelm-pack",)"
            R"("versionNumber":"1.0.0","phase":"failed","error":"MODPACK_PUBLISH_STALE","resumable":false,)"
            R"("createdAt":1})");
  // Job-run-b was missing only because it was registered: with that gone, the same folder yields
  // both jobs.
  EXPECT_EQ(publish_job_entries(dir.path()).size(), 2u);

  // Claims exclude each other without blocking.
  auto claim = claim_publish_job("job-run-a");
  ASSERT_EQ(claim, std::optional<std::string>("job-run-a"));
  EXPECT_EQ(claim_publish_job("job-run-a"), std::nullopt);
  release_publish_job_claim("job-run-a");
  // A released id can be claimed again. The claim made here is released in turn, so none outlasts
  // the test.
  EXPECT_TRUE(claim_publish_job("job-run-a"));
  release_publish_job_claim("job-run-a");
}

TEST(JobRecordTest, ARegistrationNoRunIsPreparingIsListedAsAFailedJobThatCannotGoOn) {
  test::TempDir dir;
  JobRecord registering = sample_record("job-reg", 3);
  registering.phase = JobPhase::Registering;
  registering.version_id = 0;
  ASSERT_TRUE(save_publish_record(registering, dir.path()));
  EXPECT_NE(read_text(dir.path() / "job-reg.json").find(R"("phase": "registering")"), std::string::npos)
      << read_text(dir.path() / "job-reg.json");
  auto loaded = load_publish_record(dir.path(), "job-reg");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, registering);

  // While its publish command registers it, the job is not on the list.
  ASSERT_TRUE(claim_publish_job("job-reg"));
  EXPECT_TRUE(publish_job_entries(dir.path()).empty());
  release_publish_job_claim("job-reg");

  const std::vector<PublishJobEntry> entries = publish_job_entries(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  // The entry differs from the record it was built from: the phase reads failed instead of
  // registering, and the error is `kRegistrationUnconfirmed` where the record has null. That error
  // also makes the entry not resumable.
  EXPECT_EQ(entries[0], (PublishJobEntry{"job-reg", "inst-1", "Pack", "kelm-pack", "1.0.0", JobPhase::Failed,
                                         std::string(kRegistrationUnconfirmed), false, 3}));
  // The record on disk keeps saying what it is.
  EXPECT_EQ(load_publish_record(dir.path(), "job-reg")->phase, JobPhase::Registering);
}

}  // namespace job_record_test
}  // namespace olvex::instance::modpack_publish::record
