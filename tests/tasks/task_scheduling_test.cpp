/*
 * Drives schedule_task_group through a fresh MonitorFixture per test, so task ids start at 0 and
 * no groups carry over. Each test compares what one call leaves behind in several places: the
 * returned answer, the events the host recorded, the monitor's lists and queue, and the parameters
 * handed to the runner. No test here lets a transfer run; they look only at the state right after
 * scheduling.
 */
#include <gtest/gtest.h>

#include "monitor_fixture.hpp"
#include "tasks/secret_headers.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

using test::download;
using test::MonitorFixture;

// The last argument, false, keeps the group name exactly as given. Ids follow the order of the
// parameters, so a.jar gets 0 and b.jar gets 1.
TEST(TaskSchedulingTest, AnnouncesEveryTaskThenTheGroupAndAnswersAtOnce) {
  MonitorFixture f;
  auto answer = schedule_task_group(*f.monitor, "game-client?1.20", {download("https://e.test/a", "libs/a.jar"),
                                                                               download("https://e.test/b", "libs/sub/b.jar")},
                                    false);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->task_group, "game-client?1.20");
  EXPECT_EQ(answer->status, PGroupStatus::Started);
  ASSERT_EQ(answer->task_descs.size(), 2u);
  EXPECT_EQ(answer->task_descs[1].task_id, 1u);
  EXPECT_EQ(answer->task_descs[1].payload.download()->filename(), "b.jar") << "a missing file name comes from dest";
  // Whole lines are compared, so key order, explicit nulls and event order all count. Both Created
  // events must come before the group's Started event.
  EXPECT_EQ(f.host->lines(),
            (std::vector<std::string>{
                R"(task:progress-update {"id":0,"taskGroup":"game-client?1.20","event":{"status":"Created","desc":{"taskId":0,"taskGroup":"game-client?1.20","total":0,"current":0,"payload":{"taskType":"download","src":"https://e.test/a","dest":"libs/a.jar","filename":"a.jar","sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},"status":"Waiting"}}})",
                R"(task:progress-update {"id":1,"taskGroup":"game-client?1.20","event":{"status":"Created","desc":{"taskId":1,"taskGroup":"game-client?1.20","total":0,"current":0,"payload":{"taskType":"download","src":"https://e.test/b","dest":"libs/sub/b.jar","filename":"b.jar","sha1":null,"customHeaders":null,"transferOptions":{"fallbackSources":[],"retryPolicy":{"strategy":"standard"}}},"status":"Waiting"}}})",
                R"(task:group-update {"taskGroup":"game-client?1.20","event":"Started"})",
            }));
  EXPECT_EQ(f.monitor->queue->size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "task-0.json")) << "scheduling writes no file";
  // Scheduling hands the tasks over and queues them; a start is counted only once a transfer's own
  // code runs.
  EXPECT_EQ(f.runner->starts(), 0);
}

// The upload stands last on purpose of the check: two valid downloads before it must leave no
// event, group, task or queue entry behind.
TEST(TaskSchedulingTest, AnUploadAnywhereRefusesTheWholeGroup) {
  MonitorFixture f;
  auto refused = schedule_task_group(*f.monitor, "x", {download("https://e.test/a", "a"), download("https://e.test/b", "b"),
                                                        PTaskParam::of(UploadParam{"u"})},
                                     false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Upload tasks cannot be scheduled");
  EXPECT_TRUE(f.host->events().empty());
  EXPECT_TRUE(list_task_groups(*f.monitor).empty());
  EXPECT_TRUE(list_task_descs(*f.monitor).empty());
  EXPECT_EQ(f.monitor->queue->size(), 0u);
  // Three parameters drew ids 0, 1 and 2 before the refusal, so the next draw gives 3.
  EXPECT_EQ(f.monitor->draw_task_id(), 3u) << "the ids drawn for the refused call stay used";
}

TEST(TaskSchedulingTest, GroupNamesAndEmptyAndReplacedGroups) {
  MonitorFixture f;
  f.host->now_ms = 1'712'345'678'901;
  // With true, the name gets "@" and the host's unix_time_ms appended, here the value set in
  // now_ms.
  EXPECT_EQ(schedule_task_group(*f.monitor, "mod-update", {}, true)->task_group, "mod-update@1712345678901");
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{R"(task:group-update {"taskGroup":"mod-update@1712345678901","event":"Started"})"});
  const auto groups = list_task_groups(*f.monitor);
  ASSERT_EQ(groups.size(), 1u);
  // An empty group is still registered and announced. It stays Started until mark_group_finished
  // is called, since it has no task to finish.
  EXPECT_TRUE(groups[0].task_descs.empty());
  EXPECT_EQ(groups[0].status, PGroupStatus::Started);
  mark_group_finished(*f.monitor, "mod-update@1712345678901");
  EXPECT_EQ(list_task_groups(*f.monitor)[0].status, PGroupStatus::Completed);

  ASSERT_TRUE(schedule_task_group(*f.monitor, "same", {download("https://e.test/a", "a")}, false));
  ASSERT_TRUE(schedule_task_group(*f.monitor, "same", {download("https://e.test/b", "b")}, false));
  const auto replaced = list_task_groups(*f.monitor);
  // The two entries are the earlier mod-update group and a single "same"; scheduling the name
  // again replaces the group instead of adding one.
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[1].task_group, "same");
  ASSERT_EQ(replaced[1].task_descs.size(), 1u);
  // The empty group drew no id, so the first "same" task has 0 and its replacement has 1.
  EXPECT_EQ(replaced[1].task_descs[0].task_id, 1u);
  EXPECT_EQ(list_task_descs(*f.monitor).size(), 2u) << "the first group's task stays registered";
}

TEST(TaskSchedulingTest, SecretHeadersNeverLeaveInEventsOrLists) {
  MonitorFixture f;
  DownloadParam param = DownloadParam::make("https://e.test/a", "a");
  param.set_custom_headers(net::DownloadHeaders{{"Authorization", "Bearer t0ken"}});
  ASSERT_TRUE(schedule_task_group(*f.monitor, "g", {PTaskParam::of(param)}, false));
  for (const auto& line : f.host->lines()) EXPECT_EQ(line.find("t0ken"), std::string::npos) << line;
  EXPECT_EQ(codec::encode_compact(list_task_groups(*f.monitor)).value().find("t0ken"), std::string::npos);
  // Without this half the test would also pass if the header were simply dropped: the runner must
  // still receive the real value.
  ASSERT_EQ(f.runner->params().size(), 1u);
  EXPECT_EQ(*f.runner->params()[0].custom_headers()->find("Authorization"), "Bearer t0ken");
}

}  // namespace
}  // namespace olvex::tasks
