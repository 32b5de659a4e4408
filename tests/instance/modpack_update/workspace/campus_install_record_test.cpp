// The campus install record: what reads as a record and what is no record, the exact bytes it
// is written as, the failure mark, and a write cut off at every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <fstream>
#include <sstream>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "support/hooked_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;

// Goes around the record writer so that a test can plant text the writer would not produce.
// Opening the stream truncates, so each call replaces the previous text.
void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// Sorted because directory iteration has no specified order. It throws if the update folder does
// not exist.
std::vector<std::string> update_folder_entries(const fs::path& version) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(version / ".olvex-update")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The outer braces are left out so that record_text can add keys behind these four. They are
// enough for a valid record; the remaining keys may be absent.
constexpr std::string_view kRequired =
    R"("instanceId":"3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b","instanceName":"Pack","label":"Pack 1.2","phase":"installing")";

// The extra text goes in unchecked, which lets a case damage the record: passing "phase" again
// yields an object with that key twice.
std::string record_text(std::string_view extra) {
  return "{" + std::string(kRequired) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

// Fills every optional field used here except error, so a test that sets an error can tell it from
// what was there before.
CampusInstallRecord full_record() {
  CampusInstallRecord record;
  record.instance_id = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";
  record.instance_name = "Pack";
  record.label = "Pack 1.2";
  record.phase = "installing";
  record.group = "modpack-install?Pack 1.2 [3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b]@1700000000000";
  record.progress = InstallProgress{ProgressStage::Fetching, 3, 10, 2048, 4096};
  record.client_group = "game-client?Pack";
  record.target = InstallTarget{"77", "1.2", "https://example.invalid/pack.zip", std::string(40, 'a')};
  return record;
}

// The version folder is only named, not created, so a first write has to make the whole path
// itself.
class CampusInstallRecordTest : public ::testing::Test {
 protected:
  fs::path file() const { return version_ / ".olvex-update" / "campus-install.json"; }
  std::optional<CampusInstallRecord> read() const { return read_campus_install_record(version_); }

  // Must stay above version_, whose initializer uses it: members are initialized in the order they
  // are declared.
  test::TempDir tmp_;
  fs::path version_ = tmp_ / "versions" / "Pack";
};

// A fault in an optional key spoils the whole record: a numeric "error" gives no record at all,
// not a record without an error. The reader gives one answer for all damage, so callers cannot
// tell a broken file from a missing one.
TEST_F(CampusInstallRecordTest, DamageOfAnyKindReadsAsNoRecord) {
  struct Case {
    const char* what;
    std::string text;
  };
  // Several rows are valid JSON and fail only on the rules of the record, such as an unknown stage
  // or a fractional count. "cut off" keeps the first 40 characters, which ends inside the
  // instanceId value.
  const Case cases[] = {
      {"empty object", "{}"},
      {"required key missing", R"({"instanceId":"x","instanceName":"Pack","label":"l"})"},
      {"duplicate key", record_text(R"("phase":"failed")")},
      {"trailing text", record_text("") + " {}"},
      {"trailing comma text", record_text("") + ","},
      {"not JSON", "campus-install"},
      {"cut off", record_text("").substr(0, 40)},
      {"number for a string", record_text(R"("error":5)")},
      {"unknown stage", record_text(R"("progress":{"stage":"downloading","done":0,"total":1,"bytesDone":0,"bytesTotal":0})")},
      {"negative count", record_text(R"("progress":{"stage":"fetching","done":-1,"total":1,"bytesDone":0,"bytesTotal":0})")},
      {"fractional count", record_text(R"("progress":{"stage":"fetching","done":0.5,"total":1,"bytesDone":0,"bytesTotal":0})")},
      {"incomplete progress", record_text(R"("progress":{"stage":"fetching","done":0})")},
      {"incomplete target", record_text(R"("target":{"versionId":"1","label":"l","url":"u"})")},
      {"an array of another length", R"(["x","Pack"])"},
      {"a string", R"("record")"},
  };
  for (const Case& c : cases) {
    write_text(file(), c.text);
    EXPECT_FALSE(read()) << c.what;
  }
  // The file has to go first, because a folder cannot be created where a regular file stands.
  fs::remove(file());
  EXPECT_FALSE(read()) << "missing";
  fs::create_directories(file());
  EXPECT_FALSE(read()) << "a folder in place of the file";
}

// The first text spells out the nulls and the second leaves those keys out, so equality shows that
// both forms mean absent. An unknown key does not count as damage.
TEST_F(CampusInstallRecordTest, NullsReadAsAbsentAndAnExtraKeyIsDroppedOnRewrite) {
  write_text(file(), record_text(R"("error":null,"group":null,"progress":null,"clientGroup":null,"target":null)"));
  const auto with_nulls = read();
  ASSERT_TRUE(with_nulls);
  write_text(file(), record_text(R"("comment":{"any":[1,2]})"));
  const auto with_extra = read();
  ASSERT_TRUE(with_extra);
  EXPECT_EQ(*with_nulls, *with_extra);
  EXPECT_FALSE(with_extra->progress);

  // The record has no place for the unknown key, so reading and writing back loses it.
  ASSERT_TRUE(write_campus_install_record(version_, *with_extra));
  EXPECT_EQ(read_text(file()).find("comment"), std::string::npos);
  EXPECT_EQ(read(), with_extra);
}

// Absent fields are written as null and not left out, and the text ends without a line break. A
// change in key order, indent or null handling breaks this comparison.
TEST_F(CampusInstallRecordTest, WrittenPrettyWithEveryKeyInOrderIntoANewFolder) {
  CampusInstallRecord record = full_record();
  record.progress.reset();
  record.group.reset();
  ASSERT_TRUE(write_campus_install_record(version_, record));
  EXPECT_EQ(read_text(file()),
            "{\n"
            "  \"instanceId\": \"3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b\",\n"
            "  \"instanceName\": \"Pack\",\n"
            "  \"label\": \"Pack 1.2\",\n"
            "  \"phase\": \"installing\",\n"
            "  \"error\": null,\n"
            "  \"group\": null,\n"
            "  \"progress\": null,\n"
            "  \"clientGroup\": \"game-client?Pack\",\n"
            "  \"target\": {\n"
            "    \"versionId\": \"77\",\n"
            "    \"label\": \"1.2\",\n"
            "    \"url\": \"https://example.invalid/pack.zip\",\n"
            "    \"sha1\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(read(), record);
  // A single entry shows that a successful write leaves no temporary file beside the record.
  EXPECT_EQ(update_folder_entries(version_), std::vector<std::string>{"campus-install.json"});
}

TEST_F(CampusInstallRecordTest, AFailureMarksTheRecordAndKeepsTheRest) {
  // With no record to mark, the call still reports success and does not even create the folder.
  ASSERT_TRUE(mark_campus_install_failed(version_, "MODPACK_INSTALL_TASK_FAILED"));
  EXPECT_FALSE(fs::exists(version_ / ".olvex-update")) << "nothing written without a record";

  ASSERT_TRUE(write_campus_install_record(version_, full_record()));
  ASSERT_TRUE(mark_campus_install_failed(version_, "DISK_FULL"));
  // Only phase and error differ from the full record, so the comparison also proves that group,
  // progress, client group and target survive the marking.
  CampusInstallRecord expected = full_record();
  expected.phase = "failed";
  expected.error = "DISK_FULL";
  EXPECT_EQ(read(), expected);

  remove_campus_install_record(version_);
  EXPECT_FALSE(read());
  remove_campus_install_record(version_);  // nothing left to remove: still quiet
  // Removal takes the file alone; the update folder stays.
  EXPECT_TRUE(fs::exists(version_ / ".olvex-update"));
}

// The install's progress and its client group are written from different threads: a change
// made while another is being written is made to the record that write leaves, not lost under it.
TEST_F(CampusInstallRecordTest, AnUpdateMadeWhileAnotherIsWrittenKeepsBoth) {
  CampusInstallRecord first = full_record();
  // Cleared so that the value checked at the end can only come from the second update.
  first.client_group.reset();
  ASSERT_TRUE(write_campus_install_record(version_, first));
  // Declared before the file operations because their hook captures it by reference. If an
  // assertion leaves the test early, the destructor of a future from std::async waits for the
  // thread, which still uses version_.
  std::future<bool> group_update;
  test::HookedFileOps progress_ops([&](const test::FileStep& step) -> std::optional<int> {
    // The second update starts at the first file creation only; once the future is valid, later
    // steps pass straight through. Its wait has a time limit because that update cannot finish
    // while this write holds it back, and waiting without a limit here would hang both.
    if (step.kind != test::FileStep::Kind::CreateFile || group_update.valid()) return std::nullopt;
    // The progress has been read and is about to be written: the client group comes in now and
    // is given a while to land (it must wait for this write to be over).
    group_update = std::async(std::launch::async, [&] {
      return static_cast<bool>(update_campus_install_record(
          version_, [](CampusInstallRecord& record) { record.client_group = "game-client?Pack"; }));
    });
    (void)group_update.wait_for(std::chrono::milliseconds(300));
    return std::nullopt;
  });
  ASSERT_TRUE(update_campus_install_record(
      version_, [](CampusInstallRecord& record) { record.progress->done = 7; }, progress_ops));
  // Shows that the hook really ran. Calling get() on a future that was never set would be
  // undefined.
  ASSERT_TRUE(group_update.valid());
  EXPECT_TRUE(group_update.get());
  auto read_back = read();
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->client_group, "game-client?Pack");
  // Both values must be there. Had the second update read the record before this write ended, its
  // own write would have put the old count back.
  EXPECT_EQ(read_back->progress->done, 7u);
}

// A first write counts the file steps. Each step is then cut off in turn, in both modes, and the
// record must still read as entirely old or entirely new.
TEST_F(CampusInstallRecordTest, AWriteCutOffAtAnyStepLeavesTheOldOrTheNewRecord) {
  const CampusInstallRecord old_record = full_record();
  CampusInstallRecord new_record = old_record;
  new_record.phase = "failed";
  new_record.error = "MODPACK_INSTALL_TASK_FAILED";
  // The loop below numbers steps from 1, so 0 matches none of them and this object only counts.
  utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Stop);
  // The counted write has to replace an existing record, as the writes in the loop do, or the step
  // counts might differ.
  ASSERT_TRUE(write_campus_install_record(version_, old_record));
  ASSERT_TRUE(write_campus_install_record(version_, new_record, counting));
  // Guards against a count so low that the loop would test little or nothing.
  ASSERT_GE(counting.steps(), 4u);
  for (const auto mode : {utils::StepFaultFileOps::Mode::Stop, utils::StepFaultFileOps::Mode::Fail}) {
    for (std::size_t step = 1; step <= counting.steps(); ++step) {
      // The previous pass ended with the new record, so the old one is put back; otherwise finding
      // the new record would prove nothing.
      ASSERT_TRUE(write_campus_install_record(version_, old_record));
      utils::StepFaultFileOps ops(step, mode);
      auto written = write_campus_install_record(version_, new_record, ops);
      const auto now = read();
      ASSERT_TRUE(now) << "step " << step;
      // The result of the write does not decide which record is expected, as a step can fail after
      // the new record is already in place.
      EXPECT_TRUE(*now == old_record || *now == new_record) << "step " << step;
      if (!written) {
        EXPECT_TRUE(written.error().to_string().starts_with("FILE_IO_FAILED:")) << written.error().to_string();
        EXPECT_NE(written.error().to_string().find("campus-install.json"), std::string::npos);
      }
      // Whatever a cut-off write left beside the record, the next one goes through.
      ASSERT_TRUE(write_campus_install_record(version_, new_record));
      // Checks that leftovers of the interrupted write do not end up in the next record.
      EXPECT_EQ(read(), new_record);
    }
  }
}

// The write must report the failure, naming the file, and must not clear the folder away to make
// room. Reading still gives no record.
TEST_F(CampusInstallRecordTest, AFolderInPlaceOfTheFileFailsTheWriteAndStays) {
  fs::create_directories(file());
  auto written = write_campus_install_record(version_, full_record());
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().to_string().find("campus-install.json"), std::string::npos) << written.error().to_string();
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_FALSE(read());
}

}  // namespace
}  // namespace olvex::instance::modpack_update
