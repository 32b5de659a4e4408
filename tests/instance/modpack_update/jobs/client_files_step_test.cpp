// The client files step of a campus install, in virtual time: following the creation's client
// group until its downloads are done, the one retry of a failed group, the stop through the
// install's cancel and its finished flag, the preparation when no group is left (its asset index
// requests pausing on the step's clock) and the final check of the client jar.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "instance/modpack_update/campus/install_tasks.hpp"
#include "instance/modpack_update/commands/../../helpers/loader/loader_test_support.hpp"
#include "instance/modpack_update/commands/../../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/jobs/client_files_step.hpp"
#include "runtime/virtual_time.hpp"
#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/net/client.hpp"
#include "tasks/task_groups.hpp"
#include "tasks/task_monitor.hpp"
#include "tasks/task_scheduling.hpp"
#include "utils/url/url.hpp"

namespace olvex::instance::modpack_update {
namespace {

namespace fs = std::filesystem;
using helpers::testing::write_instance_folder;
using helpers::testing::write_text;
using StepResult = utils::Result<void, std::string>;

const std::string kJar = "client jar";

class ClientFilesStepTest : public helpers::testing::InstanceAppTest {
 protected:
  ClientFilesStepTest() {
    games_ = add_game_dir("Main");
    folder_ = write_instance_folder(games_, "pack", version_json());
    EXPECT_TRUE(tasks::manage_task_monitor(handle(), std::make_shared<helpers::loader::testing::IdleRunner>()));
    // No request leaves the test: every file the preparation looks at is on disk.
    handle().managed().emplace<tasks::net::HttpClient>(tasks::net::HttpClient::build(shell_.runtime->executor(), {}).value());
    instance_.id = id_;
    instance_.name = "pack";
    instance_.version = "1.20.1";
    instance_.version_path = folder_;
    instance_.game_dir = "Main";
    CampusInstallRecord record;
    record.instance_id = id_;
    record.instance_name = "pack";
    record.label = "Pack";
    record.phase = "installing";
    EXPECT_TRUE(write_campus_install_record(folder_, record));
  }

  std::string version_json() const {
    return R"({"id":"pack","assetIndex":{"id":"t5","sha1":"","size":0,"totalSize":0,"url":"https://launchermeta.mojang.com/t5.json"},)"
           R"("downloads":{"client":{"sha1":")" + test::sha1_hex(kJar) + R"(","size":10,"url":"https://piston-data.mojang.com/client.jar"}}})";
  }

  tasks::TaskMonitor& monitor() { return handle().state<tasks::TaskMonitor>(); }

  tasks::PTaskParam download_to(const fs::path& dest) {
    tasks::net::DownloadParam param;
    param.src = utils::url::Url::parse("https://piston-data.mojang.com/" + dest.filename().string()).value();
    param.dest = dest;
    return tasks::PTaskParam::of(tasks::DownloadParam(std::move(param)));
  }
  // Schedules a group (its tasks stay Waiting: the monitor's loop does not run here) and answers
  // its name.
  std::string schedule(const std::string& name, std::vector<tasks::PTaskParam> params) {
    auto scheduled = run(tasks::schedule_progressive_task_group_fn(monitor(), name, std::move(params), true));
    EXPECT_TRUE(scheduled);
    return scheduled ? scheduled->task_group : std::string();
  }
  void set_status(const std::string& group, const std::string& file, tasks::PTaskStatus status) {
    for (const tasks::PDesc& desc : tasks::list_task_descs(monitor())) {
      if (desc.task_group != group || desc.payload.download()->dest().path().filename() != file) continue;
      monitor().tasks.find(desc.task_id)->write([status](tasks::PTaskHandle& task) {
        switch (status) {
          case tasks::PTaskStatus::Completed: task.mark_completed(); break;
          case tasks::PTaskStatus::Failed: task.mark_failed("broken"); break;
          case tasks::PTaskStatus::Stopped: task.mark_stopped(); break;
          default: task.desc.status = status; break;
        }
      });
    }
  }

  runtime::JoinHandle<StepResult> start(bool retry) {
    ClientFilesStepInput input{handle(), instance_, id_, group_, retry, &time_};
    return shell_.runtime->spawn(run_client_files_step(std::move(input)));
  }
  // Lets the step reach its next pause.
  void settle() {
    EXPECT_TRUE(test::eventually([&] { return time_.sleepers() == 1; }));
  }
  static std::string outcome(runtime::JoinHandle<StepResult> step) {
    auto joined = std::move(step).wait();
    if (!joined) return "<crashed>";
    return *joined ? "ok" : joined->error();
  }

  const std::string id_ = "3a0c0f4e-8d52-4b1e-9f3a-6c7d8e9f0a1b";
  fs::path games_;
  fs::path folder_;
  Instance instance_;
  std::shared_ptr<SharedClientGroup> group_ = std::make_shared<SharedClientGroup>();
  runtime::VirtualTime time_{*shell_.runtime, runtime::VirtualTime::Mode::manual};
};

TEST_F(ClientFilesStepTest, TheCreationsGroupIsFollowedUntilItsDownloadsAreDoneAndTheJarIsThere) {
  const std::string group = schedule("game-client?pack", {download_to(folder_ / "pack.jar"), download_to(games_ / "lib.jar")});
  auto step = start(false);
  settle();
  // A paused download is waited for like one that has not started.
  set_status(group, "pack.jar", tasks::PTaskStatus::Completed);
  set_status(group, "lib.jar", tasks::PTaskStatus::Stopped);
  time_.advance(kClientGroupLookPause);
  settle();
  EXPECT_FALSE(step.is_finished());
  set_status(group, "lib.jar", tasks::PTaskStatus::Completed);
  write_text(folder_ / "pack.jar", kJar);
  time_.advance(kClientGroupLookPause);
  EXPECT_EQ(outcome(std::move(step)), "ok");
  // The group it followed is the record's from now on.
  EXPECT_EQ(read_campus_install_record(folder_)->client_group, std::optional<std::string>(group));
}

TEST_F(ClientFilesStepTest, AFailedGroupEndsTheStepUnlessOneRetryIsAllowed) {
  const std::string group = schedule("game-client?pack", {download_to(folder_ / "pack.jar"), download_to(games_ / "lib.jar")});
  set_status(group, "lib.jar", tasks::PTaskStatus::Failed);
  EXPECT_EQ(outcome(start(false)), "MODPACK_INSTALL_INTERRUPTED");

  // With the retry: the group's other download is waited for first, then only what did not
  // complete goes into a retry group, which is recorded and followed.
  auto step = start(true);
  settle();
  EXPECT_EQ(tasks::list_task_descs(monitor()).size(), 2u);
  set_status(group, "pack.jar", tasks::PTaskStatus::Completed);
  time_.advance(kClientGroupLookPause);
  ASSERT_TRUE(test::eventually([&] { return tasks::list_task_descs(monitor()).size() == 3; }));
  std::optional<std::string> retry;
  for (const tasks::PDesc& desc : tasks::list_task_descs(monitor())) {
    if (desc.task_group != group) retry = desc.task_group;
  }
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->starts_with("retry-game-client?pack@")) << *retry;
  settle();
  EXPECT_EQ(read_campus_install_record(folder_)->client_group, retry);
  // A second failure is the end: there is only one retry.
  set_status(*retry, "lib.jar", tasks::PTaskStatus::Failed);
  time_.advance(kClientGroupLookPause);
  EXPECT_EQ(outcome(std::move(step)), "MODPACK_INSTALL_INTERRUPTED");
}

TEST_F(ClientFilesStepTest, ACancelOrTheInstallsEndStopsTheWaitAtOnce) {
  schedule("game-client?pack", {download_to(folder_ / "pack.jar")});
  for (const bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "cancel" : "install finished");
    group_ = std::make_shared<SharedClientGroup>();
    auto cell = std::make_shared<InstallCancelCell>();
    InstallTaskRegistration registered(id_, cell);
    auto step = start(false);
    settle();
    if (by_cancel) {
      EXPECT_TRUE(request_install_cancel(*cell));
    } else {
      mark_install_finished(*group_);
    }
    // No time passes: the pause itself gives way.
    EXPECT_EQ(outcome(std::move(step)), "MODPACK_INSTALL_INTERRUPTED");
  }
}

TEST_F(ClientFilesStepTest, WithoutAGroupTheStepPreparesAndChecksTheJar) {
  // Everything is in place already: nothing to schedule, and the jar decides.
  write_text(games_ / "assets" / "indexes" / "t5.json", R"({"objects":{}})");
  write_text(folder_ / "pack.jar", kJar);
  EXPECT_EQ(outcome(start(false)), "ok");
  EXPECT_TRUE(tasks::list_task_descs(monitor()).empty());

  // A local index that does not read is refused, not fetched again.
  write_text(games_ / "assets" / "indexes" / "t5.json", "{not json");
  EXPECT_EQ(outcome(start(false)), "ASSET_INDEX_PARSE_ERROR");

  // A damaged jar is downloaded again, by a group of the step's own, which it records.
  write_text(games_ / "assets" / "indexes" / "t5.json", R"({"objects":{}})");
  write_text(folder_ / "pack.jar", "damaged");
  auto step = start(false);
  settle();
  const std::vector<tasks::PDesc> descs = tasks::list_task_descs(monitor());
  ASSERT_EQ(descs.size(), 1u);
  EXPECT_EQ(descs[0].payload.download()->dest(), folder_ / "pack.jar");
  EXPECT_EQ(read_campus_install_record(folder_)->client_group, descs[0].task_group);
  ASSERT_TRUE(descs[0].task_group);
  set_status(*descs[0].task_group, "pack.jar", tasks::PTaskStatus::Completed);
  time_.advance(kClientGroupLookPause);
  EXPECT_EQ(outcome(std::move(step)), "ok");
}

// The asset index is fetched by the step itself: its ten failed attempts pause 1, 2, 3, 4 and
// then 5 seconds of the step's clock and end the step with the last failure; a cancel or the
// install's end during a pause stops the step at once, with no request after it.
TEST_F(ClientFilesStepTest, FailedIndexRequestsPauseOnTheStepsClockAndGiveWayToAStop) {
  test::http::TestServer fake;
  std::mutex mutex;
  std::vector<runtime::TimePoint> asked;
  fake.route("*", [&](const test::http::RecordedRequest&) {
    const std::lock_guard lock(mutex);
    asked.push_back(time_.now());
    return test::http::status_reply(500);
  });
  const auto requests = [&] {
    const std::lock_guard lock(mutex);
    return asked;
  };
  test::ScopedEndpoints endpoints(test::every_address_at(fake.origin()));
  const std::string index_sha1 = test::sha1_hex("index");
  write_text(folder_ / "pack.json",
             R"({"id":"pack","assetIndex":{"id":"t5","sha1":")" + index_sha1 + R"(","size":5,"totalSize":0,"url":")" +
                 fake.url("/t5.json") + R"("},"downloads":{"client":{"sha1":")" + test::sha1_hex(kJar) +
                 R"(","size":10,"url":"https://piston-data.mojang.com/client.jar"}}})");
  write_text(folder_ / "pack.jar", kJar);

  {
    auto step = start(false);
    for (int turn = 0; turn < 200 && !step.is_finished(); ++turn) {
      if (test::eventually([&] { return time_.sleepers() == 1 || step.is_finished(); }) && !step.is_finished()) {
        time_.advance(std::chrono::seconds(1));
      }
    }
    const std::string failure = outcome(std::move(step));
    EXPECT_NE(failure.find("500"), std::string::npos) << failure;
    const std::vector<runtime::TimePoint> times = requests();
    ASSERT_EQ(times.size(), 10u);
    std::vector<long> pauses;
    for (std::size_t i = 1; i < times.size(); ++i) {
      pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(times[i] - times[i - 1]).count());
    }
    EXPECT_EQ(pauses, (std::vector<long>{1, 2, 3, 4, 5, 5, 5, 5, 5}));
  }

  for (const bool by_cancel : {true, false}) {
    SCOPED_TRACE(by_cancel ? "cancel" : "install finished");
    {
      const std::lock_guard lock(mutex);
      asked.clear();
    }
    group_ = std::make_shared<SharedClientGroup>();
    auto cell = std::make_shared<InstallCancelCell>();
    InstallTaskRegistration registered(id_, cell);
    auto step = start(true);
    // Into the pause after the second request.
    settle();
    time_.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::eventually([&] { return requests().size() == 2 && time_.sleepers() == 1; }));
    if (by_cancel) {
      EXPECT_TRUE(request_install_cancel(*cell));
    } else {
      mark_install_finished(*group_);
    }
    EXPECT_EQ(outcome(std::move(step)), "MODPACK_INSTALL_INTERRUPTED");
    EXPECT_EQ(requests().size(), 2u);
  }
}

}  // namespace
}  // namespace olvex::instance::modpack_update
