// The progress report of a modpack job: the stage start line, the install record's progress, the
// stage tasks it completes, starts and counts, and the event the pages receive.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instance/helpers/instance_scan.hpp"
#include "instance/modpack_update/../helpers/refresh_test_support.hpp"
#include "instance/modpack_update/apply/fake_apply_host.hpp"
#include "instance/modpack_update/campus/campus_install_job.hpp"
#include "instance/modpack_update/workspace/campus_install_record.hpp"
#include "runtime/runtime.hpp"
#include "support/eventually.hpp"
#include "tasks/modpack_groups.hpp"
#include "tasks/monitor_fixture.hpp"
#include "utils/json/value.hpp"

namespace olvex::instance::modpack_update {
namespace {

using helpers::testing::read_text;
using helpers::testing::write_instance_folder;
using helpers::testing::write_text;
namespace fs = std::filesystem;

JobProgress progress_of(ProgressStage stage, std::uint64_t done, std::uint64_t total, std::uint64_t bytes_done = 0,
                        std::uint64_t bytes_total = 0) {
  return JobProgress{done, total, bytes_done, bytes_total, stage};
}

// "Label:S current/total" of one task; S is W(aiting), P (in progress), C(ompleted) or ?.
std::string stage_task_text(const tasks::SharedTaskHandle& task) {
  const tasks::PDesc desc = task->snapshot();
  const std::string label = desc.payload.upload() ? desc.payload.upload()->filename : "?";
  const char status = desc.status == tasks::PTaskStatus::Waiting      ? 'W'
                      : desc.status == tasks::PTaskStatus::InProgress ? 'P'
                      : desc.status == tasks::PTaskStatus::Completed  ? 'C'
                                                                      : '?';
  return label + ":" + status + " " + std::to_string(desc.current) + "/" + std::to_string(desc.total);
}

class JobProgressReportTest : public helpers::testing::InstanceAppTest {
 protected:
  JobProgressReportTest() {
    const fs::path dir = add_game_dir("Main");
    folder_ = write_instance_folder(dir, "pack", R"({"id":"pack","clientVersion":"1.20.1"})");
    write_text(folder_ / "olvexcfg.json", R"({"id":")" + id_ + R"("})");
    run(helpers::refresh_instances(handle(), false));
  }

  ModpackJobContext context(bool with_tasks, bool is_update) {
    ModpackJobContext made{handle(), id_, std::chrono::steady_clock::now(), nullptr, std::nullopt, std::nullopt, nullptr};
    if (with_tasks) made.stage_tasks = tasks::create_modpack_task_handles(*monitor_.monitor, id_, "pack", is_update);
    return made;
  }

  static std::vector<std::string> stage_texts(const tasks::ModpackTaskHandles& stages) {
    std::vector<std::string> out;
    for (const auto& task : stages.in_order()) out.push_back(stage_task_text(task));
    return out;
  }

  std::vector<std::string> progress_payloads() const {
    std::vector<std::string> out;
    for (auto& event : shell_.recorder->events()) {
      if (event.event != kModpackProgressEvent) continue;
      EXPECT_EQ(event.target, std::optional<std::string>("main"));
      out.push_back(json::to_compact_string(event.payload));
    }
    return out;
  }

  fs::path record_file() const { return folder_ / ".olvex-update" / "campus-install.json"; }

  static CampusInstallRecord install_record() {
    CampusInstallRecord record;
    record.instance_id = "c4f1d2e3-0a1b-4c5d-8e9f-1a2b3c4d5e6f";
    record.instance_name = "pack";
    record.label = "Pack 1.2";
    record.phase = "installing";
    record.group = "modpack-install?pack [c4f1d2e3-0a1b-4c5d-8e9f-1a2b3c4d5e6f]@1";
    record.progress = InstallProgress{ProgressStage::Preparing, 0, 1, 0, 0};
    record.target = InstallTarget{"77", "1.2", "https://example.invalid/pack.zip", std::string(40, 'a')};
    return record;
  }

  const std::string id_ = "c4f1d2e3-0a1b-4c5d-8e9f-1a2b3c4d5e6f";
  fs::path folder_;
  tasks::test::MonitorFixture monitor_;
};

TEST_F(JobProgressReportTest, ReportsCompleteEarlierStagesAndStartAndCountTheirOwnTask) {
  using S = ProgressStage;
  struct Case {
    const char* what;
    bool is_update;
    std::vector<JobProgress> reports;
    std::vector<std::string> tasks;  // in_order: Preparing, Locating, Fetching, [WaitingClient], Applying
  };
  const std::vector<Case> cases = {
      {"fetching without a byte total still starts and counts", false,
       {progress_of(S::Fetching, 0, 0, 5, 0)},
       {"Preparing:W 0/1", "Locating:C 1/1", "Fetching:P 5/0", "WaitingClient:W 0/1", "Applying:W 0/1"}},
      {"fetching raises its total by bytes", true,
       {progress_of(S::Fetching, 0, 1, 0, 4096), progress_of(S::Fetching, 1, 1, 1024, 4096)},
       {"Preparing:W 0/1", "Locating:C 1/1", "Fetching:P 1024/4096", "Applying:W 0/1"}},
      {"preparing without a total starts the task and leaves its counts", false,
       {progress_of(S::Preparing, 3, 5), progress_of(S::Preparing, 0, 0)},
       {"Preparing:P 3/5", "Locating:W 0/1", "Fetching:W 0/0", "WaitingClient:W 0/1", "Applying:W 0/1"}},
      {"finalizing of an install completes fetching and the client wait and only starts applying", false,
       {progress_of(S::Finalizing, 7, 9)},
       {"Preparing:W 0/1", "Locating:W 0/1", "Fetching:C 0/0", "WaitingClient:C 1/1", "Applying:P 0/1"}},
      {"finalizing keeps the counts applying gave", false,
       {progress_of(S::Applying, 2, 4), progress_of(S::Finalizing, 0, 1)},
       {"Preparing:W 0/1", "Locating:W 0/1", "Fetching:C 0/0", "WaitingClient:C 1/1", "Applying:P 2/4"}},
      // The update's waiting-client slot is its preparing task: applying leaves it alone.
      {"applying of an update does not touch the waiting-client slot", true,
       {progress_of(S::Applying, 1, 3)},
       {"Preparing:W 0/1", "Locating:W 0/1", "Fetching:C 0/0", "Applying:P 1/3"}},
      // Completing fetching brings its count to its total: a lowered byte total would show here.
      {"a smaller total never lowers the larger one", false,
       {progress_of(S::Fetching, 0, 1, 10, 100), progress_of(S::Fetching, 0, 1, 20, 50),
        progress_of(S::Applying, 1, 10), progress_of(S::Applying, 2, 3)},
       {"Preparing:W 0/1", "Locating:C 1/1", "Fetching:C 100/100", "WaitingClient:C 1/1", "Applying:P 2/10"}},
      {"the whole road of an install", false,
       {progress_of(S::Preparing, 0, 1), progress_of(S::Locating, 0, 1), progress_of(S::Fetching, 0, 2, 0, 300),
        progress_of(S::Fetching, 2, 2, 300, 300), progress_of(S::WaitingClient, 0, 1), progress_of(S::Applying, 5, 5),
        progress_of(S::Finalizing, 0, 1)},
       {"Preparing:C 1/1", "Locating:C 1/1", "Fetching:C 300/300", "WaitingClient:C 1/1", "Applying:P 5/5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ModpackJobContext job = context(true, c.is_update);
    for (const JobProgress& report : c.reports) report_job_progress(job, report);
    EXPECT_EQ(stage_texts(*job.stage_tasks), c.tasks);
  }
}

TEST_F(JobProgressReportTest, ATaskIsStartedOnceAndItsDescriptorFollowsIt) {
  const ModpackJobContext job = context(true, true);
  report_job_progress(job, progress_of(ProgressStage::Fetching, 0, 1, 0, 100));
  report_job_progress(job, progress_of(ProgressStage::Fetching, 0, 1, 40, 100));
  const tasks::PDesc fetching = job.stage_tasks->fetching->snapshot();
  std::size_t started = 0;
  for (const std::string& line : monitor_.host->lines()) {
    if (line.find("{\"id\":" + std::to_string(fetching.task_id) + ",") != std::string::npos &&
        line.find("\"status\":\"Started\"") != std::string::npos) {
      ++started;
    }
  }
  EXPECT_EQ(started, 1u);
  const fs::path descriptor = job.stage_tasks->fetching->read([](const tasks::PTaskHandle& h) {
    return h.descriptor_path();
  });
  ASSERT_FALSE(descriptor.empty());
  auto stored = json::parse(read_text(descriptor));
  ASSERT_TRUE(stored);
  const json::Value* current = stored->find("current");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->as_u64(), 40u);
}

TEST_F(JobProgressReportTest, OnlyTheStartOfAStageIsLogged) {
  auto& log = apply::testing::LogLines::get();
  log.clear();
  const ModpackJobContext job = context(false, false);
  report_job_progress(job, progress_of(ProgressStage::Locating, 0, 4));
  report_job_progress(job, progress_of(ProgressStage::Locating, 1, 4));
  report_job_progress(job, progress_of(ProgressStage::WaitingClient, 0, 1));
  const auto lines = log.with("modpack progress: instance=" + id_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("stage=Locating elapsed_ms="), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("stage=WaitingClient elapsed_ms="), std::string::npos) << lines[1];
}

TEST_F(JobProgressReportTest, AnInstallStoresItsProgressInItsRecordAndKeepsTheRest) {
  const CampusInstallRecord before = install_record();
  ASSERT_TRUE(write_campus_install_record(folder_, before));
  const ModpackJobContext job = context(true, false);
  report_job_progress(job, progress_of(ProgressStage::Fetching, 3, 10, 2048, 4096));

  CampusInstallRecord expected = before;
  expected.progress = InstallProgress{ProgressStage::Fetching, 3, 10, 2048, 4096};
  EXPECT_EQ(read_campus_install_record(folder_), std::optional<CampusInstallRecord>(expected));
  EXPECT_EQ(progress_payloads(), std::vector<std::string>{
                                     R"({"instanceId":")" + id_ + R"(","group":")" + job.stage_tasks->group +
                                     R"(","stage":"fetching","done":3,"total":10,"bytesDone":2048,"bytesTotal":4096})"});
}

// A paced install: the first report of each stage goes into the record at once, the ones after
// it only every so often, and every report still reaches the pages.
TEST_F(JobProgressReportTest, APacedInstallStoresEachStagesFirstReportThenOneInSeveral) {
  ASSERT_TRUE(write_campus_install_record(folder_, install_record()));
  ModpackJobContext job = context(true, false);
  // A time that never runs out in the test: only the count of reports decides.
  job.record_pace = std::make_shared<InstallRecordPace>(4, std::chrono::hours(1));
  auto stored = [&] { return read_campus_install_record(folder_).value().progress.value(); };

  report_job_progress(job, progress_of(ProgressStage::Fetching, 0, 10, 0, 4096));
  EXPECT_EQ(stored(), (InstallProgress{ProgressStage::Fetching, 0, 10, 0, 4096}));
  for (std::uint64_t done = 1; done <= 3; ++done) {
    report_job_progress(job, progress_of(ProgressStage::Fetching, done, 10, done * 100, 4096));
    EXPECT_EQ(stored(), (InstallProgress{ProgressStage::Fetching, 0, 10, 0, 4096})) << done;
  }
  report_job_progress(job, progress_of(ProgressStage::Fetching, 4, 10, 400, 4096));
  EXPECT_EQ(stored(), (InstallProgress{ProgressStage::Fetching, 4, 10, 400, 4096}));
  report_job_progress(job, progress_of(ProgressStage::Fetching, 5, 10, 500, 4096));
  // A new stage is stored at once, however recent the last store.
  report_job_progress(job, progress_of(ProgressStage::Applying, 0, 1));
  EXPECT_EQ(stored(), (InstallProgress{ProgressStage::Applying, 0, 1, 0, 0}));
  EXPECT_EQ(progress_payloads().size(), 7u);
  EXPECT_EQ(stage_task_text(job.stage_tasks->fetching), "Fetching:C 4096/4096");
}

// The time since the last stored report also decides, whatever the count.
TEST(InstallRecordPaceTest, TakesEachStagesFirstReportThenOneByCountOrByTime) {
  using std::chrono::milliseconds;
  const auto t0 = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  InstallRecordPace pace(3, milliseconds(500));
  struct Step {
    ProgressStage stage;
    milliseconds at;
    bool taken;
  };
  const Step steps[] = {
      {ProgressStage::Fetching, milliseconds(0), true},     // the stage's first
      {ProgressStage::Fetching, milliseconds(10), false},   //
      {ProgressStage::Fetching, milliseconds(20), false},   //
      {ProgressStage::Fetching, milliseconds(30), true},    // the third since the last taken
      {ProgressStage::Fetching, milliseconds(529), false},  //
      {ProgressStage::Fetching, milliseconds(530), true},   // half a second since the last taken
      {ProgressStage::Applying, milliseconds(531), true},   // a new stage
      {ProgressStage::Applying, milliseconds(532), false},  //
      {ProgressStage::Fetching, milliseconds(533), true},   // a stage again, after another
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(pace.take(steps[i].stage, t0 + steps[i].at), steps[i].taken) << "step " << i;
  }
}

// On a runtime, a taken report that starts no stage is written on the blocking pool: the
// reporter goes on while the write is held, a report taken meanwhile waits for it, a later one
// takes the place of one still waiting, and a stage's first report is written at once. `close`
// waits for the write under way and lets nothing through afterwards.
TEST(InstallRecordPaceTest, WritesAStagesLaterReportsOffTheReportersTurnUntilClosed) {
  using std::chrono::hours;
  auto runtime = runtime::Runtime::create(runtime::Runtime::Options{.workers = 2}).value();
  auto pace = std::make_shared<InstallRecordPace>(1, hours(1));  // every report is taken
  const auto now = std::chrono::steady_clock::now();
  std::mutex mutex;
  std::vector<std::uint64_t> written;
  std::atomic<std::uint64_t> held{~std::uint64_t{0}};
  std::atomic<bool> entered{false};
  std::promise<void> release;
  std::shared_future<void> gate;
  InstallRecordPace::Store store = [&](const JobProgress& progress) {
    if (progress.done == held.load()) {
      entered = true;
      // A write held here must not hold the reporter; a bounded wait fails a test that would hang.
      (void)gate.wait_for(std::chrono::seconds(30));
    }
    std::lock_guard lock(mutex);
    written.push_back(progress.done);
  };
  auto written_now = [&] {
    std::lock_guard lock(mutex);
    return written;
  };
  auto report = [&](ProgressStage stage, std::uint64_t done) {
    ASSERT_TRUE(runtime->block_on([&]() -> boost::asio::awaitable<void> {
      pace->store(progress_of(stage, done, 10), now, store);
      co_return;
    }()));
  };
  // Reports `done` and holds its write until `release` is set.
  auto report_held = [&](ProgressStage stage, std::uint64_t done) {
    release = std::promise<void>();
    gate = release.get_future().share();
    entered = false;
    held = done;
    report(stage, done);
    ASSERT_TRUE(test::eventually([&] { return entered.load(); }));
  };

  report(ProgressStage::Fetching, 0);
  EXPECT_EQ(written_now(), std::vector<std::uint64_t>{0});  // the stage's first: at once
  report_held(ProgressStage::Fetching, 1);
  // The reporter is back while the write of 1 is held; 3 takes the place of 2, still waiting.
  report(ProgressStage::Fetching, 2);
  report(ProgressStage::Fetching, 3);
  EXPECT_EQ(written_now(), std::vector<std::uint64_t>{0});
  release.set_value();
  ASSERT_TRUE(test::eventually([&] { return written_now().size() == 3; }));
  EXPECT_EQ(written_now(), (std::vector<std::uint64_t>{0, 1, 3}));

  // A stage's first report while a later one of the stage before waits (or, as the threads
  // go, is written just before it): the older one is never written after it.
  report_held(ProgressStage::Fetching, 4);
  report(ProgressStage::Fetching, 5);
  std::thread applying([&] { report(ProgressStage::Applying, 6); });
  release.set_value();
  applying.join();
  runtime->wait_until_idle();
  const std::vector<std::uint64_t> after_stage = written_now();
  ASSERT_GE(after_stage.size(), 5u);
  EXPECT_EQ(std::vector<std::uint64_t>(after_stage.begin(), after_stage.begin() + 4),
            (std::vector<std::uint64_t>{0, 1, 3, 4}));
  EXPECT_EQ(after_stage.back(), 6u);
  EXPECT_LE(after_stage.size(), 6u);  // 5 at most once, before 6

  // Closed while a write is held: `close` returns only after that write, and nothing is written
  // once it has returned (8, waiting, goes only if the writer takes it before the close begins).
  report_held(ProgressStage::Applying, 7);
  report(ProgressStage::Applying, 8);
  std::atomic<bool> close_returned{false};
  std::thread closing([&] {
    pace->close();
    close_returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(close_returned.load());
  release.set_value();
  closing.join();
  const std::vector<std::uint64_t> at_close = written_now();
  std::vector<std::uint64_t> closed = after_stage;
  closed.push_back(7);
  ASSERT_GE(at_close.size(), closed.size());
  EXPECT_EQ(std::vector<std::uint64_t>(at_close.begin(), at_close.begin() + closed.size()), closed);
  report(ProgressStage::Finalizing, 9);
  report(ProgressStage::Finalizing, 10);
  runtime->wait_until_idle();
  EXPECT_EQ(written_now(), at_close);
}

TEST_F(JobProgressReportTest, AnUpdateAJobWithoutTasksAndAnInstallWithoutRecordLeaveTheDiskAlone) {
  // Without a record nothing is written, not even the update folder.
  report_job_progress(context(true, false), progress_of(ProgressStage::Applying, 1, 2));
  EXPECT_FALSE(fs::exists(folder_ / ".olvex-update"));

  ASSERT_TRUE(write_campus_install_record(folder_, install_record()));
  const std::string stored = read_text(record_file());
  report_job_progress(context(true, true), progress_of(ProgressStage::Applying, 1, 2));
  const std::size_t task_events = monitor_.host->lines().size();
  report_job_progress(context(false, false), progress_of(ProgressStage::Applying, 1, 2));
  EXPECT_EQ(read_text(record_file()), stored);
  // The job without stage tasks moved no task.
  EXPECT_EQ(monitor_.host->lines().size(), task_events);

  const auto payloads = progress_payloads();
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ(payloads[2], R"({"instanceId":")" + id_ +
                             R"(","group":null,"stage":"applying","done":1,"total":2,"bytesDone":0,"bytesTotal":0})");
}

TEST_F(JobProgressReportTest, AnInstanceThatIsGoneStillGetsItsEventAndItsTasks) {
  ModpackJobContext job = context(true, false);
  job.instance_id = "0f0e0d0c-0b0a-4908-8706-050403020100";
  report_job_progress(job, progress_of(ProgressStage::Locating, 1, 3));
  EXPECT_EQ(stage_task_text(job.stage_tasks->locating), "Locating:P 1/3");
  EXPECT_EQ(progress_payloads().size(), 1u);
}

}  // namespace
}  // namespace olvex::instance::modpack_update
