/*
 * Runs the update task with a substitute for the real work and checks how it ends: the stages and
 * the group are closed, the job registration and the plan cache are gone, and the finished event
 * carries the outcome or the error. Where the work fails over an interrupted commit, the tests
 * also check that the commit is undone, or that the reason the repair could not run takes the
 * place of the work's error. One test spawns the task directly to drop its start signal, and the
 * last covers the event sent for an install.
 */
#include "instance/modpack_update/jobs/update_task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "instance/modpack_update/link/instance_lookup.hpp"
#include "instance/modpack_update/campus/stage_task_closing.hpp"
#include "instance/modpack_update/commands/apply_task_fixture.hpp"
#include "instance/modpack_update/update_scenario.hpp"
#include "instance/modpack_update/workspace/update_lock.hpp"
#include "instance/modpack_update/workspace/work_dir.hpp"
#include "runtime/runtime.hpp"

namespace olvex::instance::modpack_update {
namespace {

using testing::ApplyTaskAppTest;
using testing::ApplyWorkResult;

class UpdateTaskTest : public ApplyTaskAppTest {
 protected:
  // Just the file's presence matters to these tests, so an empty object will do as its content.
  void write_plan_cache() { testing::put(work_file_path(instance_, kPlanCacheFileName), "{}"); }
  bool plan_cache_exists() { return std::filesystem::exists(work_file_path(instance_, kPlanCacheFileName)); }

  // The result follows the order of in_order(): preparing, locating, fetching, applying. The
  // expected lists below rely on it.
  static std::vector<tasks::PTaskStatus> statuses(const tasks::ModpackTaskHandles& handles) {
    std::vector<tasks::PTaskStatus> out;
    for (const auto& stage : handles.in_order()) out.push_back(stage->status());
    return out;
  }
  // Reads what the first run of the work was handed, under the mutex because the work runs inside
  // the task. at(0) throws when the work never ran, so a test of that case has to keep its own
  // handles.
  tasks::ModpackTaskHandles handed_handles() {
    std::lock_guard lock(calls_->mutex);
    return calls_->handles.at(0);
  }
  // The group stays in the monitor after its end, which lets a test read its final status; at()
  // throws for a group that was never registered.
  tasks::PGroupStatus group_status(const std::string& group) {
    std::shared_lock lock(monitor().groups->mutex);
    return monitor().groups->groups.at(group).status;
  }
  bool join_handle_stored(std::uint32_t id) {
    std::lock_guard lock(monitor().join_handles->mutex);
    return monitor().join_handles->handles.contains(id);
  }
};

TEST_F(UpdateTaskTest, SuccessClosesEverythingBeforeTheFinishedEvent) {
  write_plan_cache();
  // The work leaves fetching at 2 of 5 and does not touch the other stages, so whatever is found
  // closed afterwards was closed by the task and not by the work.
  const auto group = apply(work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles& handles) {
    handles.fetching->write([](tasks::PTaskHandle& task) {
      task.set_total(5);
      task.mark_started();
      task.set_current(2);
    });
    return succeeded("v2", true);
  }));
  ASSERT_TRUE(group) << group.error();
  const json::Value payload = finished(*group);
  EXPECT_EQ(json::to_compact_string(payload),
            R"({"instanceId":")" + std::string(test::kFixtureFabric.id) + R"(","instanceName":"Fabric with friends","group":")" +
                *group + R"(","planHash":"hash-1","outcome":{"versionId":"v2","loaderInstallPending":true},"error":null})");

  const tasks::ModpackTaskHandles handles = handed_handles();
  EXPECT_EQ(handles.group, *group);
  for (const auto& stage : handles.in_order()) {
    const tasks::PDesc desc = stage->snapshot();
    EXPECT_EQ(desc.status, tasks::PTaskStatus::Completed);
    // For fetching this means the count was brought up from the 2 the work left to the stage's
    // total.
    EXPECT_EQ(desc.current, desc.total);
  }
  EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Completed);
  // The task's join handle is looked up under the id of the applying stage; an entry left there
  // would outlive the finished task.
  EXPECT_FALSE(join_handle_stored(handles.applying->snapshot().task_id));
  EXPECT_FALSE(is_instance_job_registered(instance_));
  EXPECT_FALSE(plan_cache_exists());

  // The pages see the group end before they hear that the update finished.
  const std::vector<std::string> lines = event_lines();
  const std::string group_end = R"(task:group-update {"taskGroup":")" + *group + R"(","event":"Completed"})";
  const auto end_at = std::find(lines.begin(), lines.end(), group_end);
  ASSERT_NE(end_at, lines.end());
  EXPECT_TRUE(std::next(end_at) != lines.end() && std::next(end_at)->starts_with(std::string(kUpdateFinishedEvent)));
  // Nothing may follow the finished event, so it has to be the last line recorded.
  EXPECT_EQ(std::next(end_at) + 1, lines.end());
}

TEST_F(UpdateTaskTest, FailedWorkIsRepairedAndReportedOnTheStageItWasIn) {
  // The scenario leaves a commit half done in the instance before the task starts, which gives the
  // repair after the failure something to undo.
  testing::UpdateScenario update(instance_);
  update.commit();
  write_plan_cache();
  const auto group = apply(work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles& handles) {
    // Two stages are ended and the third is started, so the failure has to land on fetching, while
    // applying, never reached, keeps waiting.
    complete_task_stream(handles.preparing);
    complete_task_stream(handles.locating);
    handles.fetching->write([](tasks::PTaskHandle& task) { task.mark_started(); });
    return ApplyWorkResult(utils::fail(std::string("MODPACK_UPDATE_REMOTE_INVALID")));
  }));
  ASSERT_TRUE(group) << group.error();
  const json::Value payload = finished(*group);
  EXPECT_EQ(payload.find("outcome")->is_null(), true);
  EXPECT_EQ(payload.find("error")->as_string(), "MODPACK_UPDATE_REMOTE_INVALID");
  // The interrupted commit was undone by the repair.
  EXPECT_EQ(update.tree(), update.undone_tree);

  const tasks::ModpackTaskHandles handles = handed_handles();
  using enum tasks::PTaskStatus;
  EXPECT_EQ(statuses(handles), (std::vector<tasks::PTaskStatus>{Completed, Completed, Failed, Waiting}));
  EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Failed);
  EXPECT_FALSE(is_instance_job_registered(instance_));
  EXPECT_FALSE(plan_cache_exists());
  const std::vector<std::string> lines = event_lines();
  // The reason must also reach the event stream on the stage's own event, not just in the finished
  // payload.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find(R"("status":"Failed","reason":"MODPACK_UPDATE_REMOTE_INVALID")") !=
                                  std::string::npos;
                         }),
            lines.end());
}

TEST_F(UpdateTaskTest, AFailureAfterEveryStageEndedMarksNoStage) {
  const auto group = apply(work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles& handles) {
    // With every stage already ended there is none left to carry the failure: the four stay
    // completed, and the group and the finished event alone tell of it.
    for (const auto& stage : handles.in_order()) complete_task_stream(stage);
    return ApplyWorkResult(utils::fail(std::string("loader install failed")));
  }));
  ASSERT_TRUE(group) << group.error();
  EXPECT_EQ(finished(*group).find("error")->as_string(), "loader install failed");
  using enum tasks::PTaskStatus;
  EXPECT_EQ(statuses(handed_handles()), (std::vector<tasks::PTaskStatus>{Completed, Completed, Completed, Completed}));
  EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Failed);
}

TEST_F(UpdateTaskTest, CrashedWorkEndsWithTheTaskFailedCode) {
  const auto group = apply(work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles&) -> ApplyWorkResult {
    // The exception must not escape the task. Its text is not passed on either: the payload holds
    // a fixed code.
    throw std::runtime_error("injected panic");
  }));
  ASSERT_TRUE(group) << group.error();
  const json::Value payload = finished(*group);
  EXPECT_EQ(payload.find("error")->as_string(), "MODPACK_UPDATE_TASK_FAILED");
  EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Failed);
  // Nothing had started: the first stage carries the failure.
  EXPECT_EQ(handed_handles().preparing->status(), tasks::PTaskStatus::Failed);
  EXPECT_FALSE(is_instance_job_registered(instance_));
}

TEST_F(UpdateTaskTest, ARepairThatCannotRunReplacesTheFailure) {
  struct Case {
    const char* name;
    // Runs inside the work, before it returns its failure, so the obstacle is in place when the
    // repair is tried. It returns void because ASSERT_TRUE can be used in void functions only.
    std::function<void(shell::AppHandle, std::shared_ptr<UpdateLockGuard>)> during_work;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"another operation holds the lock",
       [this](shell::AppHandle, std::shared_ptr<UpdateLockGuard> held) {
         // The guard is moved out to `held`, which the test keeps; a guard local to this lambda
         // would let go of the lock before the repair asks for it.
         auto lock = lock_instance_for_update(instance_);
         ASSERT_TRUE(lock);
         *held = std::move(*lock);
       },
       "MODPACK_UPDATE_BUSY"},
      {"the game was started meanwhile",
       [](shell::AppHandle app, std::shared_ptr<UpdateLockGuard>) {
         // Reports the fixture's instance as being launched, by a fixed clock, so the answer does
         // not hang on the real time. Nothing takes the check back from the app afterwards, so a
         // case added after this one would run with it too.
         RunningGameCheck check;
         check.with_launching_states = [](const RunningGameCheck::Visit& visit) -> utils::Result<void, std::string> {
           const std::vector<LaunchingEntry> entries = {{std::string(test::kFixtureFabric.id), 0, 0}};
           visit(entries);
           return utils::ok;
         };
         check.wall_clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(10)); };
         app.manage(std::move(check));
       },
       "MODPACK_UPDATE_RUNNING"},
  };
  testing::UpdateScenario update(instance_);
  update.commit();
  // Both cases share this one tree. As neither may repair it, the second case starts from the same
  // interrupted state as the first.
  const auto interrupted = update.tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = std::make_shared<UpdateLockGuard>();
    const auto group = apply(work([&c, held](shell::AppHandle app, const ApplyRequest&, const tasks::ModpackTaskHandles&) {
      c.during_work(app, held);
      // This code must not show up in the finished event: there the error of the case, why the
      // repair could not run, replaces it.
      return ApplyWorkResult(utils::fail(std::string("MODPACK_UPDATE_STALE")));
    }));
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(finished(*group).find("error")->as_string(), c.error);
    EXPECT_EQ(update.tree(), interrupted) << "no recovery ran";
    EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Failed);
    EXPECT_FALSE(is_instance_job_registered(instance_));
    // Gives the lock back before the next case. In the game case the guard never held one.
    held->unlock_instance_for_update();
  }
}

TEST_F(UpdateTaskTest, ADroppedStartSignalOnlyReleasesTheJob) {
  // The job, link, stages and group are set up by hand instead of through apply(), because the
  // test needs the sender of the start signal for itself.
  auto job = register_exclusive_instance_job(instance_);
  ASSERT_TRUE(job);
  auto linked = run(linked_instance(handle(), std::string(test::kFixtureFabric.id), true));
  ASSERT_TRUE(linked && *linked);
  tasks::ModpackTaskHandles stages =
      tasks::create_modpack_task_handles(monitor(), test::kFixtureFabric.id, "Fabric with friends", true);
  tasks::register_task_group(monitor(), stages.group, stages.in_order(), std::string(test::kFixtureFabric.id));
  // Counted after the group is registered, so that events of the registration are not taken for
  // the task's.
  const std::size_t events_before = shell_.recorder->events().size();

  auto signal = make_start_signal();
  // The job registration moves into the task with its inputs, so it is the task's end that has to
  // free the instance.
  UpdateTaskInputs inputs{handle(),
                          std::move(**linked),
                          ApplyRequest{std::string(test::kFixtureFabric.id), "hash-1", {}, {}},
                          stages,
                          0,
                          std::move(*job),
                          work([](shell::AppHandle, const ApplyRequest&, const tasks::ModpackTaskHandles&) {
                            return succeeded("v2");
                          })};
  runtime::JoinHandle<void> task = shell_.runtime->spawn(modpack_update_task(std::move(inputs), std::move(signal.second)));
  EXPECT_TRUE(is_instance_job_registered(instance_));
  signal.first.drop();
  EXPECT_TRUE(std::move(task).wait());

  EXPECT_FALSE(is_instance_job_registered(instance_));
  EXPECT_EQ(calls_->count(), 0u);
  EXPECT_EQ(shell_.recorder->events().size(), events_before);
  using enum tasks::PTaskStatus;
  // The task leaves the stages and the group as they were registered: closing them would send
  // events, and the count above must not change.
  EXPECT_EQ(statuses(stages), (std::vector<tasks::PTaskStatus>{Waiting, Waiting, Waiting, Waiting}));
  EXPECT_EQ(group_status(stages.group), tasks::PGroupStatus::Started);
}

TEST_F(UpdateTaskTest, AnInstallsEndIsToldWithItsThreeKeys) {
  emit_install_finished(handle(), InstallFinishedEvent{"i1", "modpack-install?Pack [i1]@5", std::nullopt});
  emit_install_finished(handle(), InstallFinishedEvent{"i1", "modpack-install?Pack [i1]@6", "MODPACK_INSTALL_INTERRUPTED"});
  std::vector<std::string> sent;
  for (const auto& event : shell_.recorder->events()) {
    // Other events may be in the recorder as well, so they are skipped instead of counted.
    if (event.event != kInstallFinishedEvent) continue;
    EXPECT_EQ(event.target, std::optional<std::string>("main"));
    sent.push_back(json::to_compact_string(event.payload));
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"instanceId":"i1","group":"modpack-install?Pack [i1]@5","error":null})",
                      R"({"instanceId":"i1","group":"modpack-install?Pack [i1]@6","error":"MODPACK_INSTALL_INTERRUPTED"})"}));
}

}  // namespace
}  // namespace olvex::instance::modpack_update
