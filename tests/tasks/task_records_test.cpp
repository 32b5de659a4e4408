#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.hpp"
#include "task_test_support.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/download/unsynced_files.hpp"
#include "tasks/task_records.hpp"
#include "utils/codec/api.hpp"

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

// A group of `tasks` downloads named after their hashes, into the asset store's layout or a
// flat folder.
PGroupDesc download_group(std::string name, std::size_t tasks, bool asset_layout) {
  PGroupDesc group{std::move(name), {}, PGroupStatus::Started};
  for (std::size_t i = 0; i < tasks; ++i) {
    const std::string hash = std::string(40 - std::to_string(i).size(), 'a') + std::to_string(i);
    const std::string dest = asset_layout ? "objects/" + hash.substr(0, 2) + "/" + hash : "f" + std::to_string(i);
    PDesc desc;
    desc.task_id = static_cast<std::uint32_t>(i);
    desc.task_group = group.task_group;
    auto param = DownloadParam::make("https://example.test/" + hash, "/home/user/.minecraft/assets/" + dest);
    param.engine().sha1 = hash;
    desc.payload = PTaskParam::of(std::move(param));
    group.task_descs.push_back(std::move(desc));
  }
  return group;
}

// A group's answer is written into a buffer reserved from this guess: one too small grows by
// doubling (the old buffer held beside the new while it copies), one far too large holds memory
// for nothing. Groups of the asset store's shape, of the flat folder's, and of one task.
TEST(TaskRecordsTest, TheAnswerSizeGuessOfAGroupCoversItsTextWithLittleToSpare) {
  for (const bool asset_layout : {true, false}) {
    for (const std::size_t tasks : {std::size_t{1}, std::size_t{4000}}) {
      const PGroupDesc group = download_group("assets@1", tasks, asset_layout);
      const std::size_t written = codec::encode_compact(group).value().size();
      const std::size_t guess = answer_size_guess(group);
      EXPECT_GE(guess, written) << asset_layout << " " << tasks;
      EXPECT_LE(guess, written + written / 5 + 128) << asset_layout << " " << tasks;
    }
  }
}

// The task list's answer holds every group at once, each of its own shape: the asset store's
// thousands, a flat folder's, one task, and a group whose tasks are all gone.
TEST(TaskRecordsTest, TheAnswerSizeGuessOfTheTaskListCoversItsTextWithLittleToSpare) {
  const struct {
    const char* name;
    std::vector<PGroupDesc> groups;
  } cases[] = {
      {"no group", {}},
      {"one large group", {download_group("assets@1", 4000, true)}},
      {"groups of every shape",
       {download_group("assets@1", 4000, true), download_group("libraries@2", 300, false),
        download_group("mod@3", 1, false), download_group("emptied@4", 0, false)}},
  };
  for (const auto& c : cases) {
    const std::size_t written = codec::encode_compact(c.groups).value().size();
    const std::size_t guess = answer_size_guess(c.groups);
    EXPECT_GE(guess, written) << c.name;
    EXPECT_LE(guess, written + written / 5 + 128 * c.groups.size() + 2) << c.name;
  }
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

// Clearing the download cache removes its folder and makes it again: the next task's save
// lands in the new folder, and a folder that is gone and not made again fails the save.
TEST(DescriptorFileTest, ASaveAfterTheFolderWasRemovedAndMadeAgainLandsInTheNewFolder) {
  TempDir dir;
  const auto folder = dir.path() / "Download";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(save_task_descriptor(upload_desc(), folder / "task-1.json"));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(save_task_descriptor(upload_desc(), folder / "task-2.json"));
  EXPECT_EQ(test::read_file(folder / "task-2.json"), codec::encode_compact(upload_desc()).value());
  ASSERT_TRUE(save_task_descriptor(upload_desc(), folder / "task-3.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "task-3.json"));
  std::filesystem::remove_all(folder);
  auto saved = save_task_descriptor(upload_desc(), folder / "task-4.json");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), utils::IoErrorKind::NotFound);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A running task keeps its descriptor open: every save rewrites the same file in place, and
// whatever the file held before and whichever way the record's length goes, each save leaves
// exactly the new record.
TEST(DescriptorFileTest, AKeptOpenFileIsRewrittenInPlaceAndHoldsExactlyTheLastRecord) {
  auto record = [](std::size_t label_length, std::int64_t current) {
    PDesc desc = upload_desc();
    desc.payload = PTaskParam::of(UploadParam{std::string(label_length, 'x')});
    desc.current = current;
    return desc;
  };
  struct Case {
    const char* what;
    std::optional<std::string> before;  // a file already there
    std::vector<PDesc> saves;
  };
  const Case cases[] = {
      {"new file, growing", std::nullopt, {record(1, 1), record(5, 10), record(50, 1000)}},
      {"new file, shrinking", std::nullopt, {record(500, 1), record(5, 2), record(1, 3)}},
      {"new file, the same length", std::nullopt, {record(5, 1), record(5, 2), record(5, 3)}},
      {"a longer stale file", std::string(2000, '#'), {record(1, 1), record(2, 2)}},
      {"a shorter stale file", std::string("{}"), {record(10, 1), record(3, 2)}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto path = dir.path() / "task-42.json";
    if (c.before) {
      std::ofstream(path) << *c.before;
      std::filesystem::permissions(path, std::filesystem::perms(0644));
    }
    DescriptorFile file;
    struct stat first {};
    for (std::size_t i = 0; i < c.saves.size(); ++i) {
      ASSERT_TRUE(file.save(c.saves[i], path)) << c.what;
      EXPECT_TRUE(file.is_open());
      EXPECT_EQ(test::read_file(path), codec::encode_compact(c.saves[i]).value()) << c.what << ", save " << i;
      struct stat now {};
      ASSERT_EQ(::stat(path.c_str(), &now), 0);
      if (i == 0) first = now;
      EXPECT_EQ(now.st_ino, first.st_ino) << c.what << ": written in place";
      EXPECT_EQ(now.st_mode & 0777, 0600u) << c.what;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << c.what;
  }
}

// A file opened ahead of the first save (on another thread, while the request is out) is the
// one the save writes once it is handed over; given up on without a save, it goes when it is
// still empty and stays with whatever record it held otherwise.
TEST(DescriptorFileTest, AFileOpenedAheadIsTheOneSavedOrGoesWhenGivenUpEmpty) {
  const PDesc desc = upload_desc();
  const std::string stale = codec::encode_compact(upload_desc()).value() + "   ";
  struct Case {
    const char* what;
    std::optional<std::string> before;  // a file already there
    bool handed_over;                   // saved through the file opened ahead
    std::optional<std::string> after;   // none: no file left
  };
  const Case cases[] = {
      {"made ahead and saved", std::nullopt, true, codec::encode_compact(desc).value()},
      {"made ahead and given up", std::nullopt, false, std::nullopt},
      {"an empty file found and given up", std::string(), false, std::nullopt},
      {"an earlier record found and given up", stale, false, stale},
      {"an earlier record found and saved over", stale, true, codec::encode_compact(desc).value()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = (dir.path() / "task-42.json").native();
    if (c.before) std::ofstream(path) << *c.before;
    DescriptorFile ahead;
    ASSERT_TRUE(ahead.open(path)) << c.what;
    EXPECT_TRUE(ahead.is_open()) << c.what;
    if (c.handed_over) {
      DescriptorFile file;
      file = std::move(ahead);
      struct stat opened {};
      ASSERT_EQ(::stat(path.c_str(), &opened), 0);
      ASSERT_TRUE(file.save(desc, std::string())) << c.what << ": written through the open file, no path needed";
      struct stat saved {};
      ASSERT_EQ(::stat(path.c_str(), &saved), 0);
      EXPECT_EQ(saved.st_ino, opened.st_ino) << c.what;
      EXPECT_EQ(saved.st_mode & 0777, 0600u) << c.what;
    } else {
      ahead.discard_unsaved(path);
      EXPECT_FALSE(ahead.is_open()) << c.what;
    }
    if (c.after) {
      EXPECT_EQ(test::read_file(path), *c.after) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
  }
}

// A descriptor closed when its task ends is handed on to be written to disk early, not kept: the
// files of a group's tasks are all let go by the sync before the group completes (fewer than one
// write batch as well as more than are ever held waiting), each holding its last record, and a
// task saving again after its file was closed reopens the same file.
TEST(DescriptorFileTest, ClosedFilesAreAllLetGoByTheSyncAndKeepTheirLastRecord) {
  for (const std::uint32_t tasks : {3u, 300u}) {
    SCOPED_TRACE(std::to_string(tasks) + " tasks");
    TempDir dir;
    // Files of this folder open in this process (the folder itself may stay open for the next
    // file named in it).
    auto open_descriptors = [&] {
      std::size_t count = 0;
      for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.parent_path() == dir.path() && target.extension() == ".json") ++count;
      }
      return count;
    };
    for (std::uint32_t id = 0; id < tasks; ++id) {
      PDesc desc = upload_desc();
      desc.task_id = id;
      DescriptorFile file;
      const auto path = dir.path() / descriptor_file_name(id);
      ASSERT_TRUE(file.save(desc, path));
      desc.status = PTaskStatus::Completed;
      ASSERT_TRUE(file.save(desc, path));
      file.close();
      EXPECT_FALSE(file.is_open());
      if (id == 0) {
        desc.status = PTaskStatus::Stopped;
        ASSERT_TRUE(file.save(desc, path));
        file.close();
      }
    }
    ASSERT_TRUE(download::sync_unsynced_files());
    EXPECT_TRUE(test::eventually([&] { return open_descriptors() == 0; })) << open_descriptors() << " still open";
    for (std::uint32_t id = 0; id < tasks; ++id) {
      auto read = read_task_descriptor(dir.path() / descriptor_file_name(id));
      ASSERT_TRUE(read) << id << ": " << read.error();
      EXPECT_EQ(read->task_id, id);
      EXPECT_EQ(read->status, id == 0 ? PTaskStatus::Stopped : PTaskStatus::Completed) << id;
    }
  }
}

// A link planted under a descriptor's name is not followed: what it points at stays untouched.
TEST(DescriptorFileTest, ALinkInThePlaceOfTheFileIsNotFollowed) {
  TempDir dir;
  const auto target = dir.path() / "victim.txt";
  std::ofstream(target) << "keep me";
  std::filesystem::create_symlink(target, dir.path() / "task-5.json");
  DescriptorFile file;
  auto saved = file.save(upload_desc(), dir.path() / "task-5.json");
  EXPECT_FALSE(saved);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(test::read_file(target), "keep me");
}

TEST(DescriptorFileTest, NamesThatCouldPassForADescriptor) {
  for (const char* name : {"task-0.json", "task-007.json", "task-99999999999.json", ".task-1.json.0123abcd.tmp", ".task-1.json"}) {
    EXPECT_TRUE(looks_like_descriptor_file(name)) << name;
  }
  for (const char* name : {"task-.json", "task-1a.json", "task_1.json", "task-1.json.part", "atask-1.json", ".task-.json.1.tmp",
                           ".task-1.jsonx", "task-1.jso", "mods.json"}) {
    EXPECT_FALSE(looks_like_descriptor_file(name)) << name;
  }
}

}  // namespace
}  // namespace olvex::tasks
