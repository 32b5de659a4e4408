/*
 * Checks how modpack jobs appear to the task monitor: the group names they get, the stage handles
 * made for them, and what registering, refreshing and removing such a group does to tasks, join
 * handles and host events. Creating the handles draws their task ids and fixes the group name; the
 * group is registered after that, under this name. The monitor loop is not started here, so groups
 * change through direct calls alone. The launch check reads the same groups.
 */
#include <gtest/gtest.h>

#include "monitor_fixture.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/task_control.hpp"
#include "tasks/task_groups.hpp"

namespace olvex::tasks {
namespace {

using test::MonitorFixture;

TEST(ModpackGroupsTest, JobGroupNamesKeepOneQuestionMarkAndOneAt) {
  // Question marks, at signs and line breaks inside the name or id become spaces, so the ? and @
  // that remain are the separators. The trailing \n of the name turns into a space too, hence the
  // two spaces before the bracket.
  EXPECT_EQ(modpack_job_group_name(true, "My?Pack@2\n", "id\r?1", 1712345678901),
            "modpack-update?My Pack 2  [id  1]@1712345678901");
  EXPECT_EQ(modpack_job_group_name(false, "Été", "x", 5), "modpack-install?Été [x]@5");
  EXPECT_EQ(replace_chars_with_space("a-b/c_d,é", U"-/_,"), "a b c d é");
  EXPECT_EQ(replace_chars_with_space("naïve", U"ï"), "na ve") << "characters, not bytes, are compared";
}

TEST(ModpackGroupsTest, StageHandlesInTheirOrderAndRegisteredAsAGroup) {
  MonitorFixture f;
  f.host->now_ms = 99;
  const ModpackTaskHandles install = create_modpack_task_handles(*f.monitor, "i1", "Pack", false);
  std::vector<std::pair<std::uint32_t, std::string>> stages;
  for (const auto& handle : install.in_order()) {
    const PDesc desc = handle->snapshot();
    stages.emplace_back(desc.task_id, desc.payload.upload()->filename);
    EXPECT_EQ(desc.status, PTaskStatus::Waiting);
    EXPECT_EQ(desc.task_group, "modpack-install?Pack [i1]@99");
  }
  EXPECT_EQ(stages, (std::vector<std::pair<std::uint32_t, std::string>>{
                        {0, "Preparing"}, {1, "Locating"}, {2, "Fetching"}, {3, "WaitingClient"}, {4, "Applying"}}));
  EXPECT_EQ(install.fetching->snapshot().total, 0);

  const ModpackTaskHandles update = create_modpack_task_handles(*f.monitor, "i1", "Pack", true);
  // waiting_client is the preparing handle again, and in_order lists that handle once, so an
  // update has four stages. The install above drew ids 0 to 4, so these are 5 to 8.
  EXPECT_EQ(update.in_order().size(), 4u);
  EXPECT_EQ(update.waiting_client, update.preparing);
  EXPECT_EQ(update.applying->snapshot().task_id, 8u);

  register_task_group(*f.monitor, update.group, update.in_order(), std::string("i1"));
  const auto lines = f.host->lines();
  // Creating handles sends no event: the five lines are one for each registered stage and then the
  // group's Started.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with(R"(task:progress-update {"id":5,"taskGroup":"modpack-update?Pack [i1]@99","event":{"status":"Created")")) << lines[0];
  EXPECT_EQ(lines[4], R"(task:group-update {"taskGroup":"modpack-update?Pack [i1]@99","event":"Started"})");

  // A job group is not the pages' to stop or cancel.
  stop_task_group(*f.monitor, update.group);
  cancel_task_group(*f.monitor, update.group);
  EXPECT_EQ(list_task_groups(*f.monitor).at(0).status, PGroupStatus::Started);
}

TEST(ModpackGroupsTest, RefreshEndsTheGroupAndForgetsTheJobWithoutAbortingIt) {
  MonitorFixture f;
  const ModpackTaskHandles update = create_modpack_task_handles(*f.monitor, "i1", "Pack", true);
  register_task_group(*f.monitor, update.group, update.in_order(), std::string("i1"));
  auto job = f.rt->spawn([&]() -> boost::asio::awaitable<int> {
    co_await f.time.sleep(std::chrono::hours(1));
    co_return 7;
  });
  const std::uint32_t applying = update.applying->snapshot().task_id;
  // Filed under the applying task's id, the same id refresh_task_group is given below; that is how
  // it finds the entry to drop.
  store_task_join_handle(*f.monitor, applying, job.abort_handle());
  EXPECT_EQ(f.join_entries(), 1u);
  f.host->clear();
  refresh_task_group(*f.monitor, update.group, applying, false);
  EXPECT_EQ(f.join_entries(), 0u);
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{"task:group-update {\"taskGroup\":\"" + update.group + "\",\"event\":\"Failed\"}"});
  EXPECT_EQ(update.applying->status(), PTaskStatus::Waiting) << "the tasks are the job's";
  // The wait lets virtual time jump the hour. A job aborted along with its forgotten handle would
  // not return 7.
  EXPECT_EQ(std::move(job).wait().value(), 7) << "the job runs on";
  // A group name nobody registered does not stop the join entry of the given task from being
  // dropped.
  store_task_join_handle(*f.monitor, 42, runtime::AbortHandle());
  refresh_task_group(*f.monitor, "unknown", 42, true);
  EXPECT_EQ(f.join_entries(), 0u);
}

TEST(ModpackGroupsTest, RemovingAnInstancesInstallGroupsSelectsExactlyItsOwn) {
  MonitorFixture f;
  std::vector<std::string> names;
  // Near misses for the match: xi1 ends in the wanted id, and the third group is the same
  // instance's update. The group registered after the loop has the right name but no @ and time.
  for (const auto& [id, update] : std::vector<std::pair<std::string, bool>>{{"i1", false}, {"xi1", false}, {"i1", true}}) {
    const ModpackTaskHandles handles = create_modpack_task_handles(*f.monitor, id, "Pack", update);
    register_task_group(*f.monitor, handles.group, handles.in_order(), std::nullopt);
    names.push_back(handles.group);
  }
  register_task_group(*f.monitor, "modpack-install?Pack [i1]", {}, std::nullopt);
  f.host->clear();
  remove_task_groups(*f.monitor, "i1", std::string("mod-update@1"));
  // The extra name passed in is announced after the matches, though no such group is registered.
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{"modpack-install:groups-removed [\"" + names[0] + "\",\"mod-update@1\"]"});
  std::vector<std::string> left;
  for (const auto& group : list_task_groups(*f.monitor)) left.push_back(group.task_group);
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(std::count(left.begin(), left.end(), names[0]), 0);
  EXPECT_EQ(f.monitor->tasks.find(0), nullptr) << "the removed group's tasks leave the task map";
  // The removed install had ids 0 to 4, so 5 is the first task of xi1.
  EXPECT_NE(f.monitor->tasks.find(5), nullptr);

  f.host->clear();
  remove_task_groups(*f.monitor, "nothing", std::nullopt);
  EXPECT_EQ(f.host->lines(), std::vector<std::string>{"modpack-install:groups-removed []"});
}

TEST(ModpackGroupsTest, ALaunchWaitsForTheInstancesModpackWork) {
  MonitorFixture f;
  int admitted = 0;
  const auto admit = [&] { ++admitted; };
  // With the flag set the launch is refused even though no group exists yet.
  EXPECT_EQ(admit_launching_state(*f.monitor, "i1", true, admit).error(), "MODPACK_UPDATE_BUSY");
  const ModpackTaskHandles update = create_modpack_task_handles(*f.monitor, "i1", "Pack", true);
  register_task_group(*f.monitor, update.group, update.in_order(), std::string("i1"));
  EXPECT_EQ(admit_launching_state(*f.monitor, "i1", false, admit).error(), "MODPACK_UPDATE_BUSY");
  EXPECT_TRUE(admit_launching_state(*f.monitor, "i2", false, admit)) << "another instance's update";
  refresh_task_group(*f.monitor, update.group, 0, true);
  EXPECT_TRUE(admit_launching_state(*f.monitor, "i1", false, admit));
  // Four calls were made and two refused: a refusal does not run the callback.
  EXPECT_EQ(admitted, 2);
}

}  // namespace
}  // namespace olvex::tasks
