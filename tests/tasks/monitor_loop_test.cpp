/*
 * Runs the monitor loop against a scripted runner and checks what it starts, parks, syncs, cancels
 * and takes back from disk. Groups are scheduled first, which assigns task ids from 0 and queues
 * the runs; the loop then takes them in order, each waiting for a download permit before it is
 * made and started. Gated bodies hold a transfer at a known chunk, so a stop or cancel lands at a
 * chosen moment. Results are read from the host's event lines, the descriptor files and the
 * downloaded files, which share one temporary folder. The last two tests fill that folder before
 * the loop starts, to exercise the reload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "monitor_fixture.hpp"
#include "tasks/descriptor_file.hpp"
#include "tasks/task_control.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"

namespace olvex::tasks {
namespace {

using test::download;
using test::MonitorFixture;
using test::ScriptedBody;
using test::TransferScript;

// Builds a transfer that ends without an error, which is what the empty second member means. When
// gated, the body waits before each chunk until release() lets one through.
TransferScript body_of(std::vector<std::string> chunks, bool gated = false) {
  return TransferScript{std::make_shared<ScriptedBody>(std::move(chunks), gated), std::nullopt};
}

TEST(MonitorLoopTest, AGroupRunsToTheEndWithEveryEventInOrder) {
  MonitorFixture f;
  f.runner->script("https://e.test/a", body_of({"hello"}));
  f.runner->script("https://e.test/b", body_of({"wor", "ld!"}));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a.txt"), download("https://e.test/b", "b.txt")}, false));
  // Drops the lines that scheduling sent, so the list below begins with the first run's start.
  f.host->clear();
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  // One permit keeps the two tasks from interleaving. The total is unknown, so percent stays 0.0
  // and the estimate null. The second body comes in two chunks, but just the first is reported:
  // current stops at 3, and the full 6 bytes show only in the file.
  EXPECT_EQ(f.host->lines(),
            (std::vector<std::string>{
                R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Started","total":0}})",
                R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"InProgress","percent":0.0,"current":5,"estimatedTime":null,"speed":5.0}})",
                R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Completed"}})",
                R"(task:progress-update {"id":1,"taskGroup":"g","event":{"status":"Started","total":0}})",
                R"(task:progress-update {"id":1,"taskGroup":"g","event":{"status":"InProgress","percent":0.0,"current":3,"estimatedTime":null,"speed":3.0}})",
                R"(task:progress-update {"id":1,"taskGroup":"g","event":{"status":"Completed"}})",
                R"(task:group-update {"taskGroup":"g","event":"Completed"})",
            }));
  EXPECT_EQ(test::read_file(f.dir.path() / "b.txt"), "world!");
  EXPECT_EQ(read_task_descriptor(f.dir.path() / "task-1.json")->status, PTaskStatus::Completed);
  const auto groups = list_task_groups(*f.monitor);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].status, PGroupStatus::Completed);
  // A completed task is no longer listed with its group, though its descriptor file stays.
  EXPECT_TRUE(groups[0].task_descs.empty());
  // The join entry may go shortly after the group's event, so this polls instead of checking once.
  ASSERT_TRUE(test::eventually([&] { return f.join_entries() == 0; }));
}

// The files of a group reach the disk once for the whole group: after its last task has ended
// and before the group is announced Completed.
TEST(MonitorLoopTest, TheFinishedFilesAreSyncedOnceBeforeTheGroupIsCompleted) {
  MonitorFixture f(2);
  std::mutex mutex;
  std::vector<std::vector<std::string>> seen_at_sync;
  // The callback copies the event lines as they stand at the sync, which turns the order of sync
  // and events into something the test can check afterwards. It may run on a worker thread, hence
  // the mutex.
  f.runner->on_sync([&] {
    std::lock_guard lock(mutex);
    seen_at_sync.push_back(f.host->lines());
  });
  for (const char* name : {"a", "b", "c"}) f.runner->script(std::string("https://e.test/") + name, body_of({name}));
  ASSERT_TRUE(schedule_task_group(
      *f.monitor, "g",
      {download("https://e.test/a", "a.txt"), download("https://e.test/b", "b.txt"), download("https://e.test/c", "c.txt")},
      false));
  f.host->clear();
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen_at_sync.size(), 1u);
  const auto& before = seen_at_sync.front();
  for (int id : {0, 1, 2}) {
    // With two permits the tasks may finish in any order, so each line is looked for by itself and
    // not at a fixed position.
    const std::string completed =
        R"(task:progress-update {"id":)" + std::to_string(id) + R"(,"taskGroup":"g","event":{"status":"Completed"}})";
    EXPECT_NE(std::find(before.begin(), before.end(), completed), before.end()) << id;
  }
  EXPECT_EQ(std::find(before.begin(), before.end(), R"(task:group-update {"taskGroup":"g","event":"Completed"})"),
            before.end());
}

TEST(MonitorLoopTest, AFailedDownloadIsRecordedAndStillEndsItsGroup) {
  MonitorFixture f;
  // The second member is the error the transfer ends with once its single byte has been served. It
  // must reach the page word for word as the reason. The group still ends as Completed: that event
  // says its tasks are over, not that they succeeded.
  f.runner->script("https://e.test/a", TransferScript{std::make_shared<ScriptedBody>(std::vector<std::string>{"x"}), "incomplete download: 1 of 2 bytes"});
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a")}, false));
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  EXPECT_TRUE(f.saw(R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Failed","reason":"incomplete download: 1 of 2 bytes"}})"));
  EXPECT_EQ(read_task_descriptor(f.dir.path() / "task-0.json")->status, PTaskStatus::Failed);
}

TEST(MonitorLoopTest, RunsStartInQueueOrderUnderTheDownloadPermits) {
  MonitorFixture f(3);
  std::vector<std::shared_ptr<ScriptedBody>> bodies;
  std::vector<PTaskParam> first, second;
  for (int i = 0; i < 5; ++i) {
    const std::string src = "https://e.test/" + std::to_string(i);
    bodies.push_back(std::make_shared<ScriptedBody>(std::vector<std::string>{"x"}, true));
    f.runner->script(src, TransferScript{bodies.back(), std::nullopt});
    (i < 4 ? first : second).push_back(download(src, std::to_string(i)));
  }
  ASSERT_TRUE(schedule_task_group(*f.monitor, "a", first, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "b", second, false));
  f.start_loop();
  ASSERT_TRUE(test::eventually([&] { return f.runner->starts() == 3; }));
  // Three starts could also be a moment on the way to four. Waiting until nothing is left to run
  // shows that the count stays there.
  f.rt->wait_until_idle();
  EXPECT_EQ(f.runner->starts(), 3) << "the fourth run waits for a permit, and the run of b behind it";
  EXPECT_EQ(f.monitor->download_semaphore->available_permits(), 0u);
  // Finishing any of the three frees one permit, and the next in the queue is the fourth run of a,
  // not the run of b.
  bodies[1]->release();
  ASSERT_TRUE(test::eventually([&] { return f.runner->starts() == 4; }));
  EXPECT_TRUE(bodies[3]->waiting() || bodies[3]->served() == 0);
  EXPECT_EQ(bodies[4]->served(), 0);
  // A body that was already released takes a second release without harm, so the loop need not
  // skip the finished one.
  for (auto& body : bodies) body->release();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"b","event":"Completed"})"));
  EXPECT_EQ(f.runner->starts(), 5);
}

// A run's first steps (its request made and sent) do not hold up the monitor loop: while one
// run is still in its first step, the loop starts the next one on another worker.
TEST(MonitorLoopTest, ARunStillInItsFirstStepDoesNotHoldUpTheNextStart) {
  // Two permits are needed: with one, the second run could not start while the first holds it,
  // whatever the loop does.
  MonitorFixture f(2);
  std::atomic<bool> overlapped{false};
  TransferScript held = body_of({"x"});
  // Held until the second run has started (or the wait gives up).
  held.first_step = [&] {
    // If the loop ran this step itself, the second start could not happen during the wait. The
    // wait would then give up and store false, and the group would still complete, so the test
    // fails at its last check instead of hanging.
    overlapped = test::eventually([&] { return f.runner->starts() == 2; }, std::chrono::seconds(10));
  };
  f.runner->script("https://e.test/0", held);
  f.runner->script("https://e.test/1", body_of({"y"}));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/0", "0"), download("https://e.test/1", "1")},
                                  false));
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  EXPECT_TRUE(overlapped) << "the second run started only once the first had left its first step";
}

// A queued run is made only once it has a permit: a large group waiting in the queue holds no
// download operations, and a run dropped before it starts is never made at all.
TEST(MonitorLoopTest, RunsAreMadeOnlyWhenAPermitIsFree) {
  MonitorFixture f(2);
  std::vector<std::shared_ptr<ScriptedBody>> bodies;
  std::vector<PTaskParam> params;
  for (int i = 0; i < 5; ++i) {
    const std::string src = "https://e.test/" + std::to_string(i);
    bodies.push_back(std::make_shared<ScriptedBody>(std::vector<std::string>{"x"}, true));
    f.runner->script(src, TransferScript{bodies.back(), std::nullopt});
    params.push_back(download(src, std::to_string(i)));
  }
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", params, false));
  EXPECT_EQ(f.runner->made(), 0) << "scheduling makes no operation";
  f.start_loop();
  ASSERT_TRUE(test::eventually([&] { return f.runner->starts() == 2; }));
  // Idle with both permits taken, the loop has had its chance to make a third run ahead of time.
  f.rt->wait_until_idle();
  EXPECT_EQ(f.runner->made(), 2);
  // Task 3 is still queued here. The permit freed next goes to task 2, which makes the third
  // operation; later task 3 is passed over and task 4 makes the fourth.
  cancel_task(*f.monitor, 3);
  bodies[0]->release();
  ASSERT_TRUE(test::eventually([&] { return f.runner->starts() == 3; }));
  f.rt->wait_until_idle();
  EXPECT_EQ(f.runner->made(), 3);
  for (auto& body : bodies) body->release();
  // Waits for the last task and not for the group, since a group with a cancelled task does not
  // become Completed.
  ASSERT_TRUE(f.saw(R"(task:progress-update {"id":4,"taskGroup":"g","event":{"status":"Completed"}})"));
  f.rt->wait_until_idle();
  EXPECT_EQ(f.runner->made(), 4) << "the cancelled run was dropped unmade";
  EXPECT_EQ(f.runner->starts(), 4);
}

TEST(MonitorLoopTest, ARunCancelledBeforeItStartsNeverStartsAndKeepsItsGroupOpen) {
  MonitorFixture f;
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a"), download("https://e.test/b", "b")}, false));
  cancel_task(*f.monitor, 1);
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Completed"}})"));
  f.rt->wait_until_idle();
  EXPECT_EQ(f.runner->starts(), 1);
  EXPECT_EQ(f.join_entries(), 0u);
  const auto groups = list_task_groups(*f.monitor);
  ASSERT_EQ(groups.size(), 1u);
  // A cancelled task does not count towards the group's end. Task 0 completed and has left the
  // listing, so the one entry that remains is the cancelled task.
  EXPECT_EQ(groups[0].status, PGroupStatus::Started);
  ASSERT_EQ(groups[0].task_descs.size(), 1u);
  EXPECT_EQ(groups[0].task_descs[0].status, PTaskStatus::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "b"));
}

TEST(MonitorLoopTest, RunsOfAStoppedGroupAreParkedUntilItIsResumedInTheirOrder) {
  MonitorFixture f;
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a"), download("https://e.test/b", "b")}, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "h", {download("https://e.test/c", "c")}, false));
  // Both groups are stopped while their runs are still queued, so the loop meets the stop before
  // any run has started and sets the runs aside.
  stop_task_group(*f.monitor, "g");
  stop_task_group(*f.monitor, "h");
  f.start_loop();
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(f.monitor->parked->mutex);
    return f.monitor->parked->runs.size() == 3;
  }));
  EXPECT_EQ(f.runner->starts(), 0);
  EXPECT_EQ(f.monitor->download_semaphore->available_permits(), 1u) << "a parked run holds no permit";
  EXPECT_TRUE(is_group_stopped(*f.monitor, "g"));
  resume_task_group(*f.monitor, "g");
  EXPECT_FALSE(is_group_stopped(*f.monitor, "g"));
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  {
    // The loop's side uses the same list, so it is read under its mutex; the braces let the lock
    // go before the test carries on.
    std::lock_guard lock(f.monitor->parked->mutex);
    ASSERT_EQ(f.monitor->parked->runs.size(), 1u) << "h stays parked";
    EXPECT_EQ(f.monitor->parked->runs.front().task_id, 2u);
  }
  // lines_of gives the payloads without the event name in front, so the searched texts begin at
  // the brace. Comparing positions shows that task 0 started ahead of task 1.
  const auto lines = f.host->lines_of(kProgressUpdateEvent);
  const auto first_started = std::find(lines.begin(), lines.end(), R"({"id":0,"taskGroup":"g","event":{"status":"Started","total":0}})");
  const auto second_started = std::find(lines.begin(), lines.end(), R"({"id":1,"taskGroup":"g","event":{"status":"Started","total":0}})");
  EXPECT_LT(first_started, second_started);
}

TEST(MonitorLoopTest, AStartedRunWaitsForItsStoppedGroupHoldingItsPermit) {
  MonitorFixture f;
  auto body = std::make_shared<ScriptedBody>(std::vector<std::string>{"x"}, true);
  f.runner->script("https://e.test/a", TransferScript{body, std::nullopt});
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a")}, false));
  f.start_loop();
  ASSERT_TRUE(test::eventually([&] { return body->waiting(); }));
  // The transfer is already waiting for its first chunk, so this stop finds a started run. Unlike
  // a run parked from the queue, it keeps its permit, and the count below stays at 0.
  stop_task_group(*f.monitor, "g");
  body->release();
  const auto before = f.time.now();
  // The transfer is parked by its stopped task; the group's end waits for the resume.
  f.rt->wait_until_idle();
  EXPECT_EQ(f.monitor->download_semaphore->available_permits(), 0u);
  resume_task_group(*f.monitor, "g");
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  // Virtual time jumps when the runtime is idle, so a transfer that slept and looked again would
  // have moved the clock. An unchanged time means the resume itself woke it.
  EXPECT_EQ(f.time.now(), before) << "no real or virtual waiting was needed";
}

TEST(MonitorLoopTest, CancellingATransferMidwayRemovesItsPartialFile) {
  MonitorFixture f;
  auto body = std::make_shared<ScriptedBody>(std::vector<std::string>{"first half ", "second half"}, true);
  f.runner->script("https://e.test/a", TransferScript{body, std::nullopt});
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "pack.zip")}, false));
  f.start_loop();
  body->release();
  ASSERT_TRUE(test::eventually([&] { return body->served() == 1 && body->waiting(); }));
  // The first chunk must be on disk before the cancel, otherwise the file's absence afterwards
  // would prove nothing about its removal.
  ASSERT_TRUE(test::eventually([&] { return test::read_file(f.dir.path() / "pack.zip") == "first half "; }));
  cancel_task(*f.monitor, 0);
  ASSERT_TRUE(test::eventually([&] { return !std::filesystem::exists(f.dir.path() / "pack.zip"); }));
  EXPECT_EQ(f.join_entries(), 0u);
  // The permit may come back a little after the file is gone, so this is polled. A permit that
  // stayed taken would block every later download, as there is just one.
  ASSERT_TRUE(test::eventually([&] { return f.monitor->download_semaphore->available_permits() == 1; }));
  EXPECT_EQ(read_task_descriptor(f.dir.path() / "task-0.json")->status, PTaskStatus::Cancelled);
  EXPECT_TRUE(f.saw(R"(task:progress-update {"id":0,"taskGroup":"g","event":{"status":"Cancelled"}})"));
}

TEST(MonitorLoopTest, StopAndResumeMidTransferGoOnFromTheSameBody) {
  MonitorFixture f;
  auto body = std::make_shared<ScriptedBody>(std::vector<std::string>{"ab", "cd"}, true);
  f.runner->script("https://e.test/a", TransferScript{body, std::nullopt});
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a")}, false));
  f.start_loop();
  body->release();
  ASSERT_TRUE(test::eventually([&] { return body->served() == 1 && body->waiting(); }));
  stop_task(*f.monitor, 0);
  // The second chunk is let through after the stop. The body hands it over, but the task stays
  // Stopped and the group open until the resume.
  body->release();
  ASSERT_TRUE(test::eventually([&] { return body->served() == 2; }));
  f.rt->wait_until_idle();
  EXPECT_EQ(f.monitor->tasks.find(0)->status(), PTaskStatus::Stopped);
  resume_task(*f.monitor, 0);
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  // The chunk served during the stop is neither lost nor written twice: ab and cd give abcd.
  EXPECT_EQ(test::read_file(f.dir.path() / "a"), "abcd");
  EXPECT_EQ(f.runner->starts(), 1) << "one transfer, no restart";
  const auto lines = f.host->lines_of(kProgressUpdateEvent);
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"({"id":0,"taskGroup":"g","event":{"status":"Stopped"}})"), lines.end());
}

TEST(MonitorLoopTest, AStopBeforeTheStartIsKeptUntilTheTaskIsResumed) {
  MonitorFixture f;
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {download("https://e.test/a", "a")}, false));
  // This stops the task and not its group. A stopped group keeps its runs from starting, while
  // here the run does start, takes its permit and then waits inside for the resume.
  stop_task(*f.monitor, 0);
  f.start_loop();
  ASSERT_TRUE(test::eventually([&] { return f.runner->starts() == 1; }));
  // A waiter in the handle shows that the run has reached its wait. Checking the status earlier
  // could pass before the start had any chance to overwrite it.
  ASSERT_TRUE(test::eventually([&] { return f.monitor->tasks.find(0)->read([](const PTaskHandle& h) { return h.resume_waiter != nullptr; }); }));
  EXPECT_EQ(f.monitor->tasks.find(0)->status(), PTaskStatus::Stopped) << "the start did not overwrite the stop";
  // Only progress lines are searched, because the group's own event also contains the word
  // Started.
  for (const auto& line : f.host->lines_of(kProgressUpdateEvent)) EXPECT_EQ(line.find("\"Started\""), std::string::npos) << line;
  resume_task(*f.monitor, 0);
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  // No body was scripted for this address; the fake runner then serves the text data.
  EXPECT_EQ(test::read_file(f.dir.path() / "a"), "data");
}

// A previous run left descriptors behind: only downloads that were still waiting or running are
// taken back, and no id of theirs is handed out again.
TEST(MonitorLoopTest, TheReloadTakesBackOnlyActiveDownloadsAndMovesTheIdCounterPastThem) {
  MonitorFixture f;
  const auto save = [&](std::uint32_t id, PTaskStatus status, PTaskParam payload, std::optional<std::string> group = "g") {
    // The two numbers are a total of 10 and 4 bytes already done, which appear again in the
    // Created event below.
    PDesc desc{id, std::move(group), 10, 4, std::move(payload), status};
    ASSERT_TRUE(save_task_descriptor(desc, f.dir.path() / descriptor_file_name(id)));
  };
  save(3, PTaskStatus::InProgress, download("https://e.test/3", "three"));
  save(4, PTaskStatus::Waiting, download("https://e.test/4", "four"), std::nullopt);
  save(7, PTaskStatus::Completed, download("https://e.test/7", "seven"));
  save(8, PTaskStatus::Failed, download("https://e.test/8", "eight"));
  // Waiting, but an upload: its status alone would bring it back, so this case shows that the kind
  // of payload is checked too.
  save(9, PTaskStatus::Waiting, PTaskParam::of(UploadParam{"Applying"}));
  save(11, PTaskStatus::Stopped, download("https://e.test/11", "eleven"));
  {
    std::ofstream broken(f.dir.path() / "task-12.json");
    broken << R"({"taskId":12,)";
  }
  // Opened ahead of its first save by a launcher that was killed then: like a torn one, it is
  // logged and left, since the task system deletes no descriptor file.
  std::ofstream(f.dir.path() / "task-10.json").close();
  std::ofstream(f.dir.path() / "notes.json") << "{}";
  f.runner->script("https://e.test/3", body_of({"abcdefghij"}));
  f.start_loop();
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  ASSERT_TRUE(f.saw(R"(task:progress-update {"id":4,"taskGroup":null,"event":{"status":"Completed"}})"));
  EXPECT_EQ(f.runner->starts(), 2);
  // The highest id is 12, from the file whose JSON breaks off. Since its content cannot be read,
  // the file name is enough to keep the id from being drawn again.
  EXPECT_EQ(f.monitor->draw_task_id(), 13u);
  const auto lines = f.host->lines();
  ASSERT_GE(lines.size(), 3u);
  // Task 3 was saved as InProgress and is announced as Waiting, with its 4 of 10 bytes kept. Its
  // group is announced as started after it, in the same order as for a newly scheduled group.
  EXPECT_EQ(lines[0],
            R"(task:progress-update {"id":3,"taskGroup":"g","event":{"status":"Created","desc":{"taskId":3,"taskGroup":"g","total":10,"current":4,"payload":{"taskType":"download","src":"https://e.test/3","dest":"three","filename":null,"sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},"status":"Waiting"}}})");
  EXPECT_EQ(lines[1], R"(task:group-update {"taskGroup":"g","event":"Started"})");
  EXPECT_EQ(read_task_descriptor(f.dir.path() / "task-7.json")->status, PTaskStatus::Completed) << "ended tasks stay as they were";
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "seven"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "eleven"));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "task-10.json"));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "task-12.json"));
}

// A descriptor is only a file in the cache folder: whoever could write one there could point a
// download anywhere. Those whose destination a page could not ask for stay out of the reload,
// and their files stay where they are.
TEST(MonitorLoopTest, TheReloadLeavesOutDescriptorsWhoseDestinationAPageCouldNotAskFor) {
  MonitorFixture f;
  const auto save = [&](std::uint32_t id, const std::string& dest) {
    PDesc desc{id, std::string("g"), 0, 0, download("https://e.test/" + std::to_string(id), dest), PTaskStatus::Waiting};
    ASSERT_TRUE(save_task_descriptor(desc, f.dir.path() / descriptor_file_name(id)));
  };
  // A sibling of the temporary folder, so it lies outside both the cache and the game directory.
  // The folder's own name is part of it, to keep it apart from the files of other tests.
  const std::filesystem::path outside = f.dir.path().parent_path() / (f.dir.path().filename().string() + "-victim");
  save(1, outside.string());
  save(2, "../escaped.txt");
  // Inside the cache folder, yet refused: downloads and descriptors share that folder, and a
  // download under this name would be taken for the descriptor of task 50 at the next reload.
  save(3, "task-50.json");
  // An absolute path is accepted here because the fixture lists .minecraft among the game
  // directories.
  save(4, (f.dir.path() / ".minecraft" / "mods" / "ok.jar").string());
  save(5, "fine.txt");
  for (std::uint32_t id : {1u, 2u, 3u, 4u, 5u}) f.runner->script("https://e.test/" + std::to_string(id), body_of({"bytes"}));
  f.start_loop();
  // The group is made up of the two tasks taken back, so the three left out do not keep it from
  // completing.
  ASSERT_TRUE(f.saw(R"(task:group-update {"taskGroup":"g","event":"Completed"})"));
  EXPECT_EQ(f.runner->starts(), 2);
  EXPECT_EQ(test::read_file(f.dir.path() / "fine.txt"), "bytes");
  EXPECT_EQ(test::read_file(f.dir.path() / ".minecraft" / "mods" / "ok.jar"), "bytes");
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "task-50.json"));
  for (std::uint32_t id : {1u, 2u, 3u}) {
    auto kept = read_task_descriptor(f.dir.path() / descriptor_file_name(id));
    ASSERT_TRUE(kept) << id;
    EXPECT_EQ(kept->status, PTaskStatus::Waiting) << id;
  }
  for (const std::string& line : f.host->lines()) {
    // The comma after the number keeps id 1 from matching 10 or 12.
    EXPECT_EQ(line.find("\"id\":1,"), std::string::npos) << line;
    EXPECT_EQ(line.find("\"id\":3,"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace olvex::tasks
