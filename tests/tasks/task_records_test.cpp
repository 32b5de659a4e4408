#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "task_test_support.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/task_records.hpp"
#include "utils/codec/api.hpp"
#include "utils/file_ops.hpp"

namespace olvex::tasks {
namespace {

using test::TempDir;

PDesc upload_desc() {
  PDesc desc;
  desc.task_id = 42;
  desc.task_group = "modpack-publish?pack 1@5";
  desc.total = 3;
  desc.current = 1;
  desc.payload = PTaskParam::of(UploadParam{"Uploading"});
  desc.status = PTaskStatus::InProgress;
  return desc;
}

TEST(TaskRecordsTest, WrittenFormsKeepKeyOrderTagFirstAndNullGroup) {
  EXPECT_EQ(codec::encode_compact(upload_desc()).value(),
            R"({"taskId":42,"taskGroup":"modpack-publish?pack 1@5","total":3,"current":1,)"
            R"("payload":{"taskType":"upload","filename":"Uploading"},"status":"InProgress"})");

  PDesc no_group;
  no_group.task_id = 0;
  no_group.payload = PTaskParam::of(DownloadParam::make("https://example.test/a.jar", "libs/a.jar"));
  EXPECT_EQ(codec::encode_compact(no_group).value(),
            R"({"taskId":0,"taskGroup":null,"total":0,"current":0,)"
            R"("payload":{"taskType":"download","src":"https://example.test/a.jar","dest":"libs/a.jar","filename":null,"sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},)"
            R"("status":"Waiting"})");

  PGroupDesc group{"mod-update@1", {upload_desc()}, PGroupStatus::Completed};
  auto text = codec::encode_compact(group).value();
  EXPECT_TRUE(text.starts_with(R"({"taskGroup":"mod-update@1","taskDescs":[{"taskId":42)")) << text;
  EXPECT_TRUE(text.ends_with(R"(],"status":"Completed"})")) << text;
}

TEST(TaskRecordsTest, RecordsReadBackEqual) {
  PDesc read;
  ASSERT_TRUE(codec::decode_text(codec::encode_compact(upload_desc()).value(), read));
  EXPECT_EQ(read, upload_desc());
  // Absent group reads as none, like null.
  ASSERT_TRUE(codec::decode_text(R"({"taskId":1,"total":0,"current":0,"payload":{"taskType":"upload","filename":"x"},"status":"Failed"})", read));
  EXPECT_FALSE(read.task_group);
  EXPECT_EQ(read.status, PTaskStatus::Failed);
}

TEST(TaskRecordsTest, ReadingFailuresNameWhatWasExpected) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"filename":"x"})", "missing field `taskType`"},
      {R"({"taskType":"delete","filename":"x"})", "unknown variant `delete`, expected `download` or `upload`"},
      {R"({"taskType":"upload"})", "missing field `filename`"},
      {R"({"taskType":"download","dest":"a"})", "missing field `src`"},
      {R"("download")", "invalid type: string \"download\", expected internally tagged enum PTaskParam"},
  };
  for (const auto& c : cases) {
    PTaskParam param;
    auto read = codec::decode_text(c.text, param);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().message.starts_with(c.message)) << c.text << " -> " << read.error().to_string();
  }
  PDesc desc;
  auto bad_status = codec::decode_text(
      R"({"taskId":1,"taskGroup":null,"total":0,"current":0,"payload":{"taskType":"upload","filename":"x"},"status":"Paused"})",
      desc);
  ASSERT_FALSE(bad_status);
  EXPECT_TRUE(bad_status.error().message.starts_with("unknown variant `Paused`, expected one of `Waiting`"))
      << bad_status.error().to_string();
}

TEST(DescriptorFileTest, NamesAreTheIdInDecimalWithoutPadding) {
  EXPECT_EQ(descriptor_file_name(0), "task-0.json");
  EXPECT_EQ(descriptor_file_name(42), "task-42.json");
  EXPECT_EQ(descriptor_file_name(4294967295u), "task-4294967295.json");
  for (const char* name : {"task-0.json", "task-42.json", "task-4294967295.json"}) EXPECT_TRUE(is_descriptor_file_name(name)) << name;
  for (const char* name : {"task-.json", "task-007.json", "task-4294967296.json", "task-1.json.tmp", ".task-1.json.0123.tmp",
                           "task_1.json", "task-1a.json"}) {
    EXPECT_FALSE(is_descriptor_file_name(name)) << name;
  }
}

TEST(DescriptorFileTest, SavesCompactUserOnlyAndReplacesWhole) {
  TempDir dir;
  const auto path = dir.path() / "task-42.json";
  PDesc longer = upload_desc();
  longer.payload = PTaskParam::of(UploadParam{std::string(500, 'x')});
  ASSERT_TRUE(save_task_descriptor(longer, path));
  ASSERT_TRUE(save_task_descriptor(upload_desc(), path));
  const std::string first = test::read_file(path);
  EXPECT_EQ(first, codec::encode_compact(upload_desc()).value());
  ASSERT_TRUE(save_task_descriptor(upload_desc(), path));
  EXPECT_EQ(test::read_file(path), first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file stays behind";
  auto read = read_task_descriptor(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, upload_desc());
}

TEST(DescriptorFileTest, MissingFolderFailsWithoutWriting) {
  TempDir dir;
  auto saved = save_task_descriptor(upload_desc(), dir.path() / "gone" / "task-1.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), utils::IoErrorKind::NotFound);
}

// Whatever step of a save fails or is the last before a crash, the file holds either the
// previous record or the new one, complete, and no temporary file is left by a failure.
TEST(DescriptorFileTest, AFailureOrCrashAtAnyStepLeavesTheOldOrTheNewRecord) {
  PDesc old_desc = upload_desc();
  PDesc new_desc = upload_desc();
  new_desc.current = 3;
  new_desc.status = PTaskStatus::Completed;
  utils::StepFaultFileOps counter(0, utils::StepFaultFileOps::Mode::Fail);
  {
    TempDir dir;
    ASSERT_TRUE(save_task_descriptor(new_desc, dir.path() / "task-42.json", counter));
  }
  ASSERT_GE(counter.steps(), 4u);
  for (auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
    for (std::size_t step = 1; step <= counter.steps(); ++step) {
      TempDir dir;
      const auto path = dir.path() / "task-42.json";
      ASSERT_TRUE(save_task_descriptor(old_desc, path));
      utils::StepFaultFileOps ops(step, mode);
      auto saved = save_task_descriptor(new_desc, path, ops);
      auto read = read_task_descriptor(path);
      ASSERT_TRUE(read) << "step " << step << ": " << read.error();
      EXPECT_TRUE(*read == old_desc || *read == new_desc) << "step " << step;
      if (!saved && mode == utils::StepFaultFileOps::Mode::Fail) {
        EXPECT_EQ(*read, old_desc);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
            << "step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace olvex::tasks
