/*
 * Drives the task monitor through its command functions and checks the results in three places:
 * the lines the host recorded, the monitor's own tables, and the files in a temporary folder.
 * Group tests schedule downloads first, clear the host's record, then act, so the expected lines
 * hold only what that one action emitted. Ids count up from zero in scheduling order, which is why
 * tests can address tasks by literal numbers. The remaining tests check destinations, file names
 * and limits, mostly from tables of inputs with their expected results.
 */
#include <gtest/gtest.h>

#include <thread>

#include "monitor_fixture.hpp"
#include "tasks/destination_guard.hpp"
#include "tasks/file_name.hpp"
#include "tasks/task_commands.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

using test::download;
using test::MonitorFixture;

std::string list_text(TaskMonitor& monitor) { return codec::encode_compact(retrieve_progressive_task_list(monitor)).value(); }

TEST(TaskCommandsTest, TasksOfModpackJobGroupsAreLeftAloneButResumeOneByOne) {
  MonitorFixture f;
  // The three groups get ids 0, 1 and 2 in this order. The last is named like the first up to the
  // question mark, yet it must behave as an ordinary group, so a match on the bare word would be
  // too wide.
  ASSERT_TRUE(schedule_task_group(*f.monitor, "modpack-update?pack [i1]@1", {download("https://e.test/a", "a")}, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "modpack-install?pack [i1]@1", {download("https://e.test/b", "b")}, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "modpack-update", {download("https://e.test/c", "c")}, false));
  f.host->clear();
  // Id 2 is left out because its group is an ordinary one: stopping or cancelling it would emit
  // events and spoil the empty record expected below.
  for (std::uint32_t id : {0u, 1u}) {
    stop_progressive_task(*f.monitor, id);
    cancel_progressive_task(*f.monitor, id);
  }
  stop_progressive_task_group(*f.monitor, "modpack-update?pack [i1]@1");
  // Resuming such a group reports success although it does nothing, so a caller cannot tell the
  // two apart from the result.
  ASSERT_TRUE(f.rt->block_on(resume_progressive_task_group(*f.monitor, "modpack-install?pack [i1]@1")));
  cancel_progressive_task_group(*f.monitor, "modpack-update?pack [i1]@1");
  EXPECT_TRUE(f.host->events().empty());
  // The silence above could hide a changed status, so the task is read directly: neither the stop
  // nor the cancel has touched it.
  EXPECT_EQ(f.monitor->tasks.find(0)->status(), PTaskStatus::Waiting);

  // The same id that ignored stop and cancel does react to a resume of the single task, and only a
  // task event follows, none for the group.
  resume_progressive_task(*f.monitor, 0);
  EXPECT_EQ(f.host->lines(),
            std::vector<std::string>{R"(task:progress-update {"id":0,"taskGroup":"modpack-update?pack [i1]@1","event":{"status":"Started","total":0}})"});
  f.host->clear();
  // Cancelling goes by the full name, so the group with the same word before its question mark
  // stays. The task's event comes before the group's.
  cancel_progressive_task_group(*f.monitor, "modpack-update");
  EXPECT_EQ(f.host->lines(), (std::vector<std::string>{
                                 R"(task:progress-update {"id":2,"taskGroup":"modpack-update","event":{"status":"Cancelled"}})",
                                 R"(task:group-update {"taskGroup":"modpack-update","event":"Cancelled"})",
                             }));
  // Three groups were scheduled and the cancelled one is gone from the list, while its task can
  // still be found by id in the descriptors.
  EXPECT_EQ(list_task_groups(*f.monitor).size(), 2u);
  EXPECT_EQ(list_task_descs(*f.monitor).at(2).status, PTaskStatus::Cancelled) << "the task outlives its group";
}

TEST(TaskCommandsTest, GroupStopDeleteAndListFollowTheGroupStatus) {
  MonitorFixture f;
  EXPECT_EQ(list_text(*f.monitor), "[]");
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a"), download("https://e.test/b", "b")}, false));
  // Completing task 1 through its handle gives the group one waiting and one completed task. The
  // stop must then report id 0 alone and leave the completed status as it is.
  f.monitor->tasks.find(1)->write([](PTaskHandle& h) { h.mark_completed(); });
  f.host->clear();
  stop_progressive_task_group(*f.monitor, "g");
  EXPECT_EQ(f.host->lines(), (std::vector<std::string>{
                                 R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Stopped"}})",
                                 R"(task:group-update {"taskGroup":"g","event":"Stopped"})",
                             }));
  EXPECT_EQ(f.monitor->tasks.find(1)->status(), PTaskStatus::Completed);
  delete_progressive_task_group(*f.monitor, "g");
  EXPECT_EQ(list_task_groups(*f.monitor).size(), 1u) << "a stopped group is not deleted";

  f.host->clear();
  // Resuming a name that no group has still succeeds and announces Started, but it adds no group:
  // the count of two further down is made up of "g" and "done".
  ASSERT_TRUE(f.rt->block_on(resume_progressive_task_group(*f.monitor, "nobody")));
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{R"(task:group-update {"taskGroup":"nobody","event":"Started"})"});

  ASSERT_TRUE(schedule_task_group(*f.monitor, "done", {}, false));
  delete_progressive_task_group(*f.monitor, "done");
  EXPECT_EQ(list_task_groups(*f.monitor).size(), 2u) << "a started group is not deleted";
  // With no tasks left in it, the started group can now be finished, and that is the status in
  // which the second delete takes effect.
  mark_group_finished(*f.monitor, "done");
  // Writes task-0.json. The task belongs to "g", so the file check below shows that deleting
  // "done" leaves the descriptor of another group in place.
  f.monitor->tasks.find(0)->write([](PTaskHandle& h) { h.save(); });
  delete_progressive_task_group(*f.monitor, "done");
  ASSERT_EQ(list_task_groups(*f.monitor).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "task-0.json")) << "descriptors stay on disk";

  // The list is the groups with their remaining tasks, compact.
  const std::string text = list_text(*f.monitor);
  EXPECT_TRUE(text.starts_with(R"([{"taskGroup":"g","taskDescs":[{"taskId":0,"taskGroup":"g")")) << text;
  // A group's status follows its array of tasks, so the text ends with the status of the group and
  // not with that of its last task.
  EXPECT_TRUE(text.ends_with(R"("status":"Stopped"}])")) << text;
}

// Each of the three groups misses one condition: "busy" is started but holds a task, "stopped" is
// empty but no longer started, and "unknown" does not exist. None may emit an event or fail.
TEST(TaskCommandsTest, MarkGroupFinishedOnlyEndsStartedEmptyGroups) {
  MonitorFixture f;
  ASSERT_TRUE(schedule_task_group(*f.monitor, "busy", {download("https://e.test/a", "a")}, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "stopped", {}, false));
  stop_progressive_task_group(*f.monitor, "stopped");
  f.host->clear();
  mark_group_finished(*f.monitor, "busy");
  mark_group_finished(*f.monitor, "stopped");
  mark_group_finished(*f.monitor, "unknown");
  EXPECT_TRUE(f.host->events().empty());
  EXPECT_TRUE(is_group_stopped(*f.monitor, "stopped"));
  // An unknown group reads as not stopped, so a false answer does not prove that the group exists.
  EXPECT_FALSE(is_group_stopped(*f.monitor, "unknown"));
}

TEST(TaskCommandsTest, PageDownloadsMayOnlyWriteIntoTheirFolders) {
  MonitorFixture f;
  const auto root = f.dir.path();
  // Relative destinations are judged from the download cache folder, so "../outside.jar" lands
  // beside it in the root and is refused.
  f.host->edit_settings([&](TaskSettings& s) { s.download_cache_dir = root / "cache"; });
  std::filesystem::create_directories(root / "appdata");
  std::filesystem::create_directories(root / ".minecraft");
  std::filesystem::create_directories(root / "cache");
  // By its text "escape/passwd" lies inside the cache, but the link leads out of it. Comparing
  // path strings alone would let it through, so the check has to look at what is on disk.
  std::filesystem::create_symlink("/etc", root / "cache" / "escape");
  // Folders are matched by whole components: ".minecraft-evil" begins like an allowed folder but
  // is another one. An allowed folder itself is no destination, only something below it, hence the
  // refusal of "appdata" and of "mods/.." which names .minecraft. Backslashes count as separators
  // when looking for "..". Names like task descriptors are refused only directly in the cache
  // folder, so "libs/task-99.json" passes.
  const struct {
    std::string dest;
    bool allowed;
  } cases[] = {
      {"libs/a.jar", true},
      {(root / ".minecraft" / "mods" / "m.jar").string(), true},
      {(root / "appdata" / "x.json").string(), true},
      {"../outside.jar", false},
      {"libs/../../outside.jar", false},
      {"libs\\..\\x", false},
      {"/etc/passwd", false},
      {"//etc/passwd", false},
      {"libs/\xff.jar", true},
      {(root / ".minecraft-evil" / "x").string(), false},
      {(root / "appdata").string(), false},
      {"escape/passwd", false},
      {"", false},
      // Names the reload would take for task descriptors, in the folder where they live.
      {"task-99.json", false},
      {"./task-0.json", false},
      {(root / "cache" / "task-7.json").string(), false},
      {".task-7.json.00ff00ff00ff00ff.tmp", false},
      {"task-007.json", false},
      {"libs/task-99.json", true},
      {(root / ".minecraft" / "task-99.json").string(), true},
      {"task-99.json.bak", true},
      // Written other than in their normal form: judged as the folder they name.
      {"libs//a.jar", true},
      {"./libs/./a.jar", true},
      {"libs/a.jar/", true},
      {(root / "cache" / "." / "task-7.json").string(), false},
      {root.string() + "/cache//task-7.json", false},
      {(root / "appdata" / "." / "x.json").string(), true},
      {root.string() + "//appdata//x.json", true},
      {(root / "appdata" / "").string(), false},
      {(root / "appdata" / ".").string(), false},
      {".", false},
      {"./", false},
      {(root / "cache").string(), false},
      {(root / "cache-other" / "x").string(), false},
      {(root / ".minecraft" / "mods" / "").string() + "..", false},
  };
  // One check of each destination alone, and one checker for them all (as a group uses it),
  // also with the folders named with a trailing separator or a "." component.
  TaskSettings settings = f.host->settings().value();
  TaskSettings spelled = settings;
  // Appending an empty path adds just a separator, giving "cache/". Its last component is then
  // empty, and a comparison that kept it would no longer match "cache/libs/a.jar".
  spelled.download_cache_dir = root / "cache" / "";
  spelled.app_data_dir = root / "appdata" / ".";
  for (std::filesystem::path& dir : spelled.game_directories) dir /= "";
  for (const TaskSettings* used : {&settings, &spelled}) {
    // The checker lives through the whole table, so whatever it keeps from one destination must
    // not change the answer for the next. Both forms have to agree in every row.
    PageDestinationCheck check(*used);
    for (const auto& c : cases) {
      EXPECT_EQ(static_cast<bool>(check_page_destination(*used, c.dest)), c.allowed) << c.dest;
      EXPECT_EQ(static_cast<bool>(check(c.dest)), c.allowed) << c.dest;
    }
  }
  // One bad destination refuses the whole group, even though the first download is allowed, and
  // the message names the offending one as it was given.
  auto refused = schedule_page_task_group(*f.monitor, "g", {download("https://e.test/a", "ok"), download("https://e.test/b", "../x")}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "download destination outside the allowed folders: ../x");
  auto planted = schedule_page_task_group(*f.monitor, "g", {download("https://e.test/a", "task-99.json")}, false);
  ASSERT_FALSE(planted);
  EXPECT_EQ(planted.error().message, "download destination is reserved for task descriptors: task-99.json");
  EXPECT_TRUE(f.host->events().empty());
  // A refused group uses up no id: the next one is still zero after both attempts, and no event
  // went out.
  EXPECT_EQ(f.monitor->peek_task_id(), 0u);
  auto uploads = schedule_page_task_group(*f.monitor, "g", {PTaskParam::of(UploadParam{"u"})}, false);
  ASSERT_FALSE(uploads);
  EXPECT_EQ(uploads.error().message, "Upload tasks cannot be scheduled");
}

TEST(TransientTasksTest, LifeCycleAndIds) {
  MonitorFixture f;
  // The 99 is there to be replaced: the task gets id 0, and looking up 99 later finds nothing.
  THandle desc{99, std::nullopt, "login", "waiting"};
  create_transient_task_command(*f.monitor, desc);
  // This download takes id 1 between the two transient tasks, which therefore get 0 and 2. Both
  // kinds of task draw from one counter.
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a")}, false));
  create_transient_task_command(*f.monitor, THandle{0, "downloads-ui", "unzip", "0%"});
  // A transient event is named after the task's group, or "task-" and the id when it has none.
  EXPECT_EQ(f.host->lines().front(), R"(task-0 {"id":0,"task_group":null,"state":"waiting"})");
  EXPECT_EQ(f.host->lines().back(), R"(downloads-ui {"id":2,"task_group":"downloads-ui","state":"0%"})");
  EXPECT_FALSE(get_transient_task_command(*f.monitor, 99)) << "a given id has no effect";

  f.host->clear();
  set_transient_task_state_command(*f.monitor, 2, "50%");
  // No task has id 77, so this is ignored without an event and only the change to task 2 is
  // recorded.
  set_transient_task_state_command(*f.monitor, 77, "x");
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{R"(downloads-ui {"id":2,"task_group":"downloads-ui","state":"50%"})"});
  // The record read back names its fields differently from the event: "task_id" instead of "id",
  // and it includes the task type.
  EXPECT_EQ(codec::encode_compact(get_transient_task_command(*f.monitor, 2)).value(),
            R"({"task_id":2,"task_group":"downloads-ui","task_type":"unzip","state":"50%"})");
  f.host->clear();
  cancel_transient_task_command(*f.monitor, 2);
  // Cancelling an id that is already gone is harmless. Neither call emits an event; the record
  // simply reads as null afterwards.
  cancel_transient_task_command(*f.monitor, 2);
  EXPECT_TRUE(f.host->events().empty());
  EXPECT_EQ(codec::encode_compact(get_transient_task_command(*f.monitor, 2)).value(), "null");

  // The page's record: state and type required, the id optional and ignored.
  THandle read;
  EXPECT_TRUE(codec::decode_text(R"({"task_type":"t","state":"s","extra":1})", read));
  auto missing = codec::decode_text(R"({"task_type":"t","task_group":null})", read);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("missing field `state`"));
  // An id may be left out, but one that is given must still fit the unsigned type, so -1 fails the
  // whole record.
  EXPECT_FALSE(codec::decode_text(R"({"task_id":-1,"task_type":"t","state":"s"})", read));
}

TEST(FileNameTest, LastNameByWindowsRules) {
  // Both slash kinds separate names. Trailing separators and "." components are skipped, while a
  // path ending in "..", a bare drive, a root or a name that is not valid UTF-8 gives no name.
  // Only the last extension is dropped, so "archive.tar.gz" becomes "archive.tar", and a leading
  // dot starts a name, not an extension: ".hidden" stays whole.
  const struct {
    const char* path;
    std::optional<std::string> with_extension;
    std::optional<std::string> without;
  } cases[] = {
      {R"(C:\dir\archive.tar.gz)", "archive.tar.gz", "archive.tar"},
      {R"(dir\.hidden)", ".hidden", ".hidden"},
      {R"(dir\notes.)", "notes.", "notes"},
      {R"(dir\sub\)", "sub", "sub"},
      {"libraries/org/b.jar", "b.jar", "b"},
      {"dir/./file.txt/.", "file.txt", "file"},
      {R"(dir\..)", std::nullopt, std::nullopt},
      {R"(C:\)", std::nullopt, std::nullopt},
      {"C:", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {R"(\\server\share\f.zip)", "f.zip", "f"},
      {"bad\xff.jar", std::nullopt, std::nullopt},
      {"../up/b.jar", "b.jar", "b"},
      {"dir/../", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"name.zip", "name.zip", "name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name_or_stem(c.path, true), c.with_extension) << c.path;
    EXPECT_EQ(file_name_or_stem(c.path, false), c.without) << c.path;
  }
}

TEST(TaskMonitorTest, ConcurrencyAndSpeedLimitFromTheSettings) {
  // The standard library may report 0 when the number of processors is unknown, so the expectation
  // has the same lower bound of one.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // With the first flag set the processor count wins over the configured 3. Otherwise the count is
  // kept between 1 and the semaphore's maximum, so 0 gives 1. The rate is configured in units of
  // 1024 bytes: 512 becomes 524288. A limit of 0 means no limiter, and a product too large is held
  // at the largest signed 64-bit value instead of wrapping.
  const struct {
    TransmissionSettings settings;
    std::size_t permits;
    std::optional<std::uint64_t> rate;
  } cases[] = {
      {{true, 3, false, 1024}, processors, std::nullopt},
      {{false, 3, false, 1024}, 3, std::nullopt},
      {{false, 0, true, 1024}, 1, 1048576},
      {{false, 64, true, 512}, 64, 524288},
      {{false, 64, true, 0}, 64, std::nullopt},
      {{false, ~0ull, true, ~0ull}, runtime::Semaphore::max_permits, 9223372036854775807ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(task_concurrency(c.settings), c.permits);
    EXPECT_EQ(speed_limit_bytes_per_second(c.settings), c.rate);
  }
  MonitorFixture f(3);
  EXPECT_EQ(f.monitor->download_semaphore->available_permits(), 3u);
  EXPECT_FALSE(f.monitor->speed_limiter);
  // A saved change of the concurrency or the limit is for the next start, not the running monitor.
  f.host->edit_settings([](TaskSettings& s) {
    s.transmission.concurrent_count = 7;
    s.transmission.enable_speed_limit = true;
  });
  EXPECT_EQ(f.monitor->download_semaphore->available_permits(), 3u);
  EXPECT_FALSE(f.monitor->speed_limiter);
  f.host->settings_unreadable = true;
  // Unreadable settings give the fallback of 8, which differs from the 7 saved above, so the saved
  // value cannot have been used.
  EXPECT_EQ(task_concurrency_from_config(*f.host), 8u);
}

TEST(TaskMonitorTest, TheSpeedLimiterGoesWithEveryDownload) {
  MonitorFixture f;
  f.host->edit_settings([](TaskSettings& s) { s.transmission.enable_speed_limit = true; });
  // The limiter is set up when a monitor is constructed. The fixture's own monitor existed before
  // the edit, so a second one is needed to see the new setting.
  TaskMonitor limited(f.host, f.runner, *f.rt);
  ASSERT_TRUE(limited.speed_limiter);
  EXPECT_EQ(limited.speed_limiter->bytes_per_second(), 1048576u);
  ASSERT_TRUE(schedule_task_group(limited, "g", {download("https://e.test/a", "a")}, false));
  EXPECT_TRUE(f.runner->had_limiter());
}

TEST(TaskMonitorTest, OnlyWaitingOrRunningDownloadsCountAsActive) {
  MonitorFixture f;
  EXPECT_FALSE(f.monitor->has_active_download_tasks());
  // Puts a task straight into the monitor's table, which allows any status without running
  // anything. The table is shared, so the exclusive lock is held while the entry is replaced.
  const auto put = [&](std::uint32_t id, PTaskParam payload, PTaskStatus status) {
    PDesc desc;
    desc.task_id = id;
    desc.payload = std::move(payload);
    desc.status = status;
    std::unique_lock lock(f.monitor->tasks.mutex);
    f.monitor->tasks.tasks[id] = std::make_shared<TaskHandleCell>(PTaskHandle(std::move(desc), {}, nullptr, {}));
  };
  const PTaskParam a_download = download("https://e.test/a", "a");
  std::uint32_t id = 0;
  for (PTaskStatus ended : {PTaskStatus::Stopped, PTaskStatus::Cancelled, PTaskStatus::Completed, PTaskStatus::Failed}) {
    put(id++, a_download, ended);
  }
  // An upload counts in no status.
  put(id++, PTaskParam::of(UploadParam{"part.zip"}), PTaskStatus::InProgress);
  put(id++, PTaskParam::of(UploadParam{"part.zip"}), PTaskStatus::Waiting);
  EXPECT_FALSE(f.monitor->has_active_download_tasks());
  for (PTaskStatus active : {PTaskStatus::Waiting, PTaskStatus::InProgress}) {
    // The id is not advanced here: the running download replaces the waiting one, so each status
    // has to count by itself.
    put(id, a_download, active);
    EXPECT_TRUE(f.monitor->has_active_download_tasks()) << status_name(active);
  }
  // A scheduled download counts at once, before the monitor loop starts it.
  MonitorFixture scheduled;
  // A fresh fixture is used because the first monitor still holds an active download, which would
  // make the answer true anyway.
  ASSERT_TRUE(schedule_task_group(*scheduled.monitor, "g", {download("https://e.test/b", "b")}, false));
  EXPECT_TRUE(scheduled.monitor->has_active_download_tasks());
}

}  // namespace
}  // namespace olvex::tasks
