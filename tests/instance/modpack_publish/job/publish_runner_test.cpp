// The publish job runner: the task card it shows, the steps in their order up to the local
// finish, what a failure leaves in the record, the card and the pages, and the guard that
// withdraws the version when the job is torn down before the hand-over (and only then).

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "instance/models/instance_error.hpp"
#include "instance/models/instance_map.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "instance/modpack_publish/cancel/publish_cancel.hpp"
#include "instance/modpack_publish/commands/publish_job_commands.hpp"
#include "instance/modpack_publish/job/publish_events.hpp"
#include "instance/modpack_publish/job/pending_pack.hpp"
#include "instance/modpack_publish/job/publish_runner.hpp"
#include "instance/modpack_publish/pack/publish_pack.hpp"
#include "instance/modpack_publish/record/job_sets.hpp"
#include "support/eventually.hpp"
#include "support/gate.hpp"
#include "support/page_log.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "tasks/app_task_host.hpp"
#include "tasks/task_commands.hpp"
#include "tasks/task_groups.hpp"
#include "upload_fixture.hpp"
#include "utils/sha1_stream.hpp"

namespace olvex::instance::modpack_publish::job::testing {
namespace publish_runner_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Has no default case, so a compiler that checks enum switches can point out a new status; the
// return after the switch covers a value outside the enum.
const char* task_status_name(tasks::PTaskStatus status) {
  switch (status) {
    case tasks::PTaskStatus::Waiting: return "waiting";
    case tasks::PTaskStatus::Stopped: return "stopped";
    case tasks::PTaskStatus::Cancelled: return "cancelled";
    case tasks::PTaskStatus::Completed: return "completed";
    case tasks::PTaskStatus::InProgress: return "inProgress";
    case tasks::PTaskStatus::Failed: return "failed";
  }
  return "?";
}

// The smallest body the status check accepts as an answer, an object with the one field `status`.
Reply status_answer(const std::string& status) {
  return test::http::json_reply(json::to_compact_string(json::Value::object({{"status", status}})));
}

using test::Gate;

// Runs real publish jobs against the scripted channel and store servers of the parent fixture.
// Jobs live on runtime threads, so the tests wait for conditions or hold a server's answer at a
// gate instead of assuming an order. The job id is `job-1` throughout.
class PublishRunnerTest : public UploadFixture {
 protected:
  PublishRunnerTest() {
    // The runner looks these up in the app's managed state, so they have to be in place before a
    // job starts. The instance map stays empty, which the local finish depends on in these tests.
    app_.handle().managed().emplace<launcher_config::ManagedLauncherConfig>();
    app_.handle().manage(launcher_config::LauncherConfigSite{tmp_.path() / "olvex.conf.json", {}});
    app_.handle().managed().emplace<ManagedInstanceMap>();
    EXPECT_TRUE(tasks::manage_task_monitor(app_.handle(), std::make_shared<tasks::test::IdleRunner>()));
    dir_ = record::publish_records_dir(app_.handle()).value();
    // Made beforehand so that its absence after a job shows that the job removed it.
    fs::create_directories(dir_ / "job-1.work");
    // The page log is shared by the whole process, so lines of earlier tests would otherwise be
    // found by this one.
    test::PageLog::get().clear();
  }
  ~PublishRunnerTest() override {
    // Open gates a test left shut, so the servers' threads can end, and let a job a failed test
    // left running end before the services it talks to go.
    for (auto& gate : gates_) gate->open();
    for (const tasks::PGroupDesc& desc : tasks::list_task_groups(monitor())) {
      // Finished cards are passed over; only a publish job still under way has anything to cancel.
      if (desc.task_group.starts_with(kPublishGroupPrefix) && !tasks::is_finished(desc.status)) {
        tasks::cancel_progressive_task_group(monitor(), desc.task_group);
      }
    }
    // Waits for both conditions because cancelling can hand the job to a withdrawal that holds the
    // claim after the job has left the running set. The claim is given back at once, as it is
    // taken only to find out whether it is free.
    EXPECT_TRUE(test::eventually([] {
      auto claim = record::claim_publish_job("job-1");
      if (claim) record::release_publish_job_claim("job-1");
      return claim.has_value() && !record::is_publish_job_running("job-1");
    }));
    // A server thread woken at a gate must be done with it before the gates go.
    channel_.stop();
    store_.stop();
  }

  // Each gate is allocated on its own, so the reference returned here stays valid when the vector
  // grows and while server threads still use it.
  Gate& gate() { return *gates_.emplace_back(std::make_unique<Gate>()); }

  // The job's pack built from one object of `size` bytes, and a record whose session cuts it in
  // parts of `part_size`.
  record::JobRecord packed_record(std::size_t size = 3000, std::uint64_t part_size = 1024) {
    // The text depends only on the size, so repeated calls give the same object. The numbers vary
    // from one step to the next, and the loop may overshoot, which the resize trims to the exact
    // size.
    std::string content;
    for (std::size_t i = 0; content.size() < size; ++i) content += std::to_string(i * 7919) + ",";
    content.resize(size);
    const fs::path source = tmp_.path() / "object.bin";
    std::ofstream(source, std::ios::binary | std::ios::trunc) << content;
    const std::vector<modpack_update::RecordedObject> objects = {{utils::sha1_hex(content), source, true}};
    pack_path_ = dir_ / "job-1.zip";
    EXPECT_TRUE(pack::build_publish_pack(objects, pack_path_));
    // The size and hash are taken from the finished pack and not from the object, since parts are
    // cut from the pack file.
    const record::RecordedPack measured = pack::verify_publish_pack(pack_path_).value();
    // Keeps the pack's bytes in memory, so that a test can spoil or remove the file and still
    // compare what the store received.
    std::ifstream in(pack_path_, std::ios::binary);
    pack_.assign(std::istreambuf_iterator<char>(in), {});
    // Division rounded up, so a remainder gets a part of its own. For a pack of 3100 bytes in
    // parts of 1024: (3100 + 1023) / 1024 gives 4, three full parts and one of 28 bytes.
    const auto parts = static_cast<std::uint32_t>((measured.size + part_size - 1) / part_size);
    record::JobRecord job = job_record(session(part_size, parts));
    job.pack = measured;
    job.objects = objects;
    return job;
  }
  static record::JobRecord named(record::JobRecord job) {
    // An instance the map does not hold: the local finish answers "recordFailed" for it.
    job.instance_id = "not-in-the-map";
    job.instance_name = "Pack";
    // The label prefers the project name over this slug, so the cards read `Campus Pack 1.0`.
    job.project_slug = "pack";
    job.project_name = "Campus Pack";
    job.version_number = "1.0";
    job.skipped = {"config/secret.txt"};
    return job;
  }
  void save(const record::JobRecord& job) { ASSERT_TRUE(record::save_publish_record(job, dir_)); }
  std::optional<record::JobRecord> stored() {
    // A missing record and one that cannot be read both come back as no record.
    auto loaded = record::load_publish_record(dir_, "job-1");
    if (!loaded) return std::nullopt;
    return std::move(loaded).value();
  }

  PublishJobArgs args(record::JobRecord job) {
    // One road for both uses, so that access and client belong together.
    ChannelRoad channel = road();
    return PublishJobArgs{.upload_concurrency = std::nullopt,
                          .app = app_.handle(),
                          .access = channel.access,
                          .record = std::move(job),
                          .client = channel.client,
                          .time = StepTime{&time_, &time_},
                          .tick_sleeper = &runtime::real_sleeper()};
  }
  // Saves the record and starts it; the group name.
  std::string start(const record::JobRecord& job) {
    // The record goes to disk before the job starts, because the job's later phases and errors are
    // read back from that file.
    save(job);
    auto group = run_publish_job(args(job));
    EXPECT_TRUE(group) << group.error();
    return group ? *group : "";
  }

  tasks::TaskMonitor& monitor() { return app_.handle().state<tasks::TaskMonitor>(); }
  // "name status" of the group's tasks, in task order.
  std::vector<std::string> card(const std::string& group) {
    std::vector<std::string> out;
    for (const tasks::PDesc& desc : tasks::list_task_descs(monitor())) {
      // Other tests' groups cannot appear here, but a job run twice in one test leaves two cards,
      // so the group has to match.
      if (desc.task_group != group) continue;
      const tasks::UploadParam* upload = desc.payload.upload();
      out.push_back((upload ? upload->filename : "?") + " " + task_status_name(desc.status));
    }
    return out;
  }
  // A job whose upload is under way: part 2 waits at the store until the gate opens.
  std::string start_held_at_part_2(Gate& held) {
    // Only the first attempt at part 2 waits; a repeated attempt and the other parts get the
    // store's normal answer. The gate is captured by reference and so has to outlive the server's
    // use of it.
    script_store([&held](std::uint32_t part, int n, const RecordedRequest&) -> std::optional<Reply> {
      if (part == 2 && n == 1) held.pass();
      return std::nullopt;
    });
    statuses("uploading", 100, "uploading");
    return start(named(packed_record()));
  }
  // The one publish card there is.
  std::string card_group() {
    // For jobs started through the commands, whose callers here do not keep the group name.
    for (const tasks::PGroupDesc& desc : tasks::list_task_groups(monitor())) {
      if (desc.task_group.starts_with(kPublishGroupPrefix)) return desc.task_group;
    }
    return "";
  }
  std::optional<tasks::PGroupStatus> group_status(const std::string& group) {
    for (const tasks::PGroupDesc& desc : tasks::list_task_groups(monitor())) {
      if (desc.task_group == group) return desc.status;
    }
    return std::nullopt;
  }
  std::vector<std::string> finished_events() const {
    std::vector<std::string> out;
    const auto events = shell_.recorder->events();
    // Starts behind the events already seen, so a test that runs several jobs counts those of the
    // latest alone.
    for (std::size_t i = events_seen_; i < events.size(); ++i) {
      if (events[i].event == kPublishFinishedEvent) out.push_back(json::to_compact_string(events[i].payload));
    }
    return out;
  }
  // The events so far are left out from now on.
  void forget_events() { events_seen_ = shell_.recorder->events().size(); }
  // Waits until the job has left the running set; its finished events.
  std::vector<std::string> settle() {
    // The events are read once the job is no longer running, which works because the finished
    // event is sent before the job leaves the running set.
    EXPECT_TRUE(test::eventually([] { return !record::is_publish_job_running("job-1"); }));
    return finished_events();
  }
  std::vector<RecordedRequest> deletions() const {
    std::vector<RecordedRequest> out;
    // Withdrawals have no category of their own in the fixture and are picked from the remaining
    // requests by method.
    for (auto& request : channel_requests("other")) {
      if (request.method == "DELETE") out.push_back(std::move(request));
    }
    return out;
  }
  bool job_files_gone() const {
    // All three must be gone: the record, the pack and the work folder. A job that keeps any of
    // them counts as not cleaned up.
    return !fs::exists(dir_ / "job-1.json") && !fs::exists(dir_ / "job-1.zip") && !fs::exists(dir_ / "job-1.work");
  }
  // Status answers: `first` for the first `n` looks, then `then`.
  void statuses(std::string first, int n, std::string then) {
    // The answers are captured by copy because the script is used long after this call returns.
    // The look counter starts at 1, so with `n` as 1 the first look gets `first` and the second
    // gets `then`.
    script("status", [=](const RecordedRequest&, int k) -> std::optional<Reply> {
      return status_answer(k <= n ? first : then);
    });
  }

  fs::path dir_;
  std::vector<std::unique_ptr<Gate>> gates_;
  // The number of events that `finished_events` skips; `forget_events` moves it forward.
  std::size_t events_seen_ = 0;
};

// Question mark, at sign and line breaks separate the parts of a group name, so each is replaced
// by a space before the ends are trimmed. `?@Pack` becomes two spaces and `Pack`, then `Pack`. In
// `What? Pack` the blanked mark and the space after it leave two spaces. A name with nothing but
// whitespace, the ideographic space included, falls back to the slug.
TEST(PublishJobLabelTest, TheLabelComesFromTheNameOrTheSlugWithItsSeparatorsBlanked) {
  struct Case {
    std::optional<std::string> name;
    std::string label;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "the-slug"},
      {"", "the-slug"},
      {" \t\u3000 ", "the-slug"},
      {"  Campus Pack  ", "Campus Pack"},
      {"What? Pack@Home\nLine\rEnd?", "What  Pack Home Line End"},
      {"?@Pack", "Pack"},
  };
  for (const Case& c : cases) {
    record::JobRecord job;
    job.project_slug = "the-slug";
    job.project_name = c.name;
    // Contains the same separators on purpose: the blanking applies to the name or slug, and the
    // version number goes into the group name unchanged.
    job.version_number = "1.0?@\nrc";
    EXPECT_EQ(publish_job_label(job), c.label) << c.name.value_or("(null)");
    EXPECT_EQ(publish_group_name(job, 42), "modpack-publish?" + c.label + " 1.0?@\nrc@42");
  }
}

TEST_F(PublishRunnerTest, ASuccessfulJobUploadsCommitsWaitsAndRemovesItsFiles) {
  // The first look finds the version still uploading, so the job does all its steps; the look
  // after the commit finds it published.
  statuses("uploading", 1, "published");
  const std::string group = start(named(packed_record()));
  EXPECT_TRUE(group.starts_with("modpack-publish?Campus Pack 1.0@")) << group;

  const std::vector<std::string> events = settle();
  // Exactly one event. The adoption reads `recordFailed` since the instance is unknown, but the
  // publish itself succeeded, so the event carries an outcome and no error.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"instanceId":"not-in-the-map","group":")" + group +
                           R"(","jobId":"job-1","outcome":{"versionId":7,"skipped":["config/secret.txt"],)"
                           R"("adoption":"recordFailed","locallyDeleted":0}})");
  EXPECT_EQ(stored_pack(), pack_);
  EXPECT_EQ(channel_requests("commit").size(), 1u);
  // The files go although the local record could not be updated: once the platform has published
  // the version there is nothing left to resume.
  EXPECT_TRUE(job_files_gone());
  EXPECT_EQ(card(group), (std::vector<std::string>{"增量包 completed", "提交版本 1.0 completed", "平台处理 completed"}));
  EXPECT_EQ(group_status(group), tasks::PGroupStatus::Completed);
  // The withdrawal guard must not fire for a job that ran to its end.
  EXPECT_TRUE(deletions().empty());
  EXPECT_FALSE(test::PageLog::get().with("Modpack publish job-1 platform processing completed in").empty());
}

// Without a pack there is nothing to send, but the version still has to be committed: the upload
// task is done from the start while the other two run as usual.
TEST_F(PublishRunnerTest, AJobWithoutPackCompletesItsUploadTaskAtOnceAndSendsNoPart) {
  record::JobRecord job = named(job_record());
  job.pack.reset();
  statuses("uploading", 1, "published");
  const std::string group = start(job);
  // Completed before the group existed: the card shows it done from the start.
  EXPECT_EQ(card(group).front(), "平台已有全部文件，无需上传 completed");
  settle();
  EXPECT_TRUE(store_puts().empty());
  EXPECT_TRUE(channel_requests("session").empty());
  EXPECT_EQ(channel_requests("commit").size(), 1u);
  EXPECT_EQ(group_status(group), tasks::PGroupStatus::Completed);
}

TEST_F(PublishRunnerTest, AVersionAlreadyPublishedSkipsThePackTheSessionAndTheCommit) {
  record::JobRecord job = named(packed_record());
  fs::remove(pack_path_);  // never looked at
  // Published at the first look, as for a job resumed after the platform had already finished. The
  // remaining steps have nothing to do.
  statuses("published", 100, "published");
  const std::string group = start(job);
  ASSERT_EQ(settle().size(), 1u);
  EXPECT_TRUE(channel_requests("session").empty());
  EXPECT_TRUE(channel_requests("commit").empty());
  EXPECT_FALSE(fs::exists(pack_path_));
  EXPECT_EQ(group_status(group), tasks::PGroupStatus::Completed);
}

TEST_F(PublishRunnerTest, APackLessJobThePlatformHoldsAlreadyCompletesItsUploadTaskOnce) {
  record::JobRecord job = named(job_record());
  job.pack.reset();
  // The first look says processing, so the run passes over upload and commit. Bringing the card up
  // to date on that path must not complete the upload task a second time.
  statuses("processing", 100, "published");
  start(job);
  ASSERT_EQ(settle().size(), 1u);
  std::size_t completions = 0;
  for (const auto& event : shell_.recorder->events()) {
    const std::string payload = json::to_compact_string(event.payload);
    // The upload task is the card's first, id 0.
    if (event.event == tasks::kProgressUpdateEvent && payload.starts_with(R"({"id":0,)") &&
        payload.find(R"("event":{"status":"Completed"})") != std::string::npos) {
      ++completions;
    }
  }
  EXPECT_EQ(completions, 1u) << "the task was completed when the card was made, and only then";
  EXPECT_TRUE(channel_requests("commit").empty());
}

TEST_F(PublishRunnerTest, TwoStartsOfOneJobAtOnceLetOnlyOneThrough) {
  // Holds the winning job in its first look. Without the gate it could finish before the second
  // start arrives, and that start would rightly succeed.
  Gate& held = gate();
  script("status", [&held](const RecordedRequest&, int n) -> std::optional<Reply> {
    if (n == 1) held.pass();
    return status_answer("published");
  });
  const record::JobRecord job = named(packed_record());
  save(job);
  using Started = utils::Result<std::string, std::string>;
  // Filled with failures so that both slots exist before the threads run. Each thread writes its
  // own slot, and both are joined at the end of the block below, so reading them afterwards needs
  // no lock.
  std::vector<Started> answers(2, Started(utils::fail(std::string())));
  {
    // Releases both threads together, to bring the two starts as close to each other as possible.
    std::latch go(2);
    std::jthread first([&] { go.arrive_and_wait(); answers[0] = run_publish_job(args(job)); });
    std::jthread second([&] { go.arrive_and_wait(); answers[1] = run_publish_job(args(job)); });
  }
  const int started = (answers[0] ? 1 : 0) + (answers[1] ? 1 : 0);
  EXPECT_EQ(started, 1);
  for (const auto& answer : answers) {
    if (!answer) {
      EXPECT_EQ(answer.error(), kJobAlreadyRunning);
    }
  }
  // The refused start made no card.
  ASSERT_TRUE(held.reached());
  std::size_t cards = 0;
  for (const tasks::PGroupDesc& desc : tasks::list_task_groups(monitor())) {
    if (desc.task_group.starts_with(kPublishGroupPrefix)) ++cards;
  }
  EXPECT_EQ(cards, 1u);
  held.open();
  settle();
}

TEST_F(PublishRunnerTest, AFailedCommitLeavesTheCardTheRecordAndTheEventSayingSo) {
  // The version never gets past uploading, so the result depends on the commit's answer alone.
  statuses("uploading", 100, "uploading");
  script("commit", [](const RecordedRequest&, int) -> std::optional<Reply> {
    return test::http::json_reply(R"({"detail":{"code":"PARENT_MISMATCH","message":"stale"}})", 409);
  });
  const std::string group = start(named(packed_record()));
  const std::vector<std::string> events = settle();
  // The service's code is translated into the launcher's own error text, which must be the same in
  // the event and in the record.
  const std::string stale(code_text(InstanceError::ModpackPublishStale));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"instanceId":"not-in-the-map","group":")" + group + R"(","jobId":"job-1","error":")" +
                           stale + R"("})");
  EXPECT_EQ(card(group), (std::vector<std::string>{"增量包 completed", "提交版本 1.0 failed", "平台处理 cancelled"}));
  EXPECT_EQ(group_status(group), tasks::PGroupStatus::Failed);
  const std::optional<record::JobRecord> kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->phase, record::JobPhase::Failed);
  EXPECT_EQ(kept->error, stale);
  // A conflict is final: the commit is sent once and not repeated.
  EXPECT_EQ(channel_requests("commit").size(), 1u);
  // Record and pack stay, so a failed job can still be resumed or discarded.
  EXPECT_TRUE(fs::exists(pack_path_));
}

// The status look comes before any step has begun. No task was running that could have failed, so
// all three are cancelled, and the reason is found in the event and the record.
TEST_F(PublishRunnerTest, AFirstStatusThatFailsMarksNoTaskFailedAndCancelsTheRest) {
  script("status", [](const RecordedRequest&, int) -> std::optional<Reply> { return test::http::status_reply(404); });
  const std::string group = start(named(packed_record()));
  const std::vector<std::string> events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(std::string(kVersionGone)), std::string::npos);
  EXPECT_EQ(card(group), (std::vector<std::string>{"增量包 cancelled", "提交版本 1.0 cancelled", "平台处理 cancelled"}));
  EXPECT_EQ(stored()->error, std::string(kVersionGone));
}

TEST_F(PublishRunnerTest, APackCutShortIsRebuiltAndAFlippedByteStopsTheJob) {
  record::JobRecord job = named(packed_record());
  statuses("uploading", 1, "published");
  // The length no longer matches the record, so the pack is built again from its objects and the
  // upload carries the original bytes.
  fs::resize_file(pack_path_, 100);
  start(job);
  ASSERT_EQ(settle().size(), 1u);
  EXPECT_EQ(stored_pack(), pack_);

  // Requests and stored parts of the first half must not count in the second, which asserts that
  // no part was sent.
  reset_services();
  forget_events();
  // The first job succeeded and removed its work folder.
  fs::create_directories(dir_ / "job-1.work");
  record::JobRecord flipped = named(packed_record());
  std::string bytes = pack_;
  // Flips one bit and leaves the length as it was, so only the hash can tell this pack from the
  // recorded one. Unlike a short pack it is not rebuilt but ends the job.
  bytes[bytes.size() / 2] ^= 0x20;
  std::ofstream(pack_path_, std::ios::binary | std::ios::trunc) << bytes;
  statuses("uploading", 1, "published");
  const std::string group = start(flipped);
  const std::vector<std::string> events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(std::string(pack::kPackCheckFailed)), std::string::npos) << events[0];
  EXPECT_EQ(card(group).front(), "增量包 failed");
  EXPECT_TRUE(store_puts().empty());
}

TEST_F(PublishRunnerTest, ASourceEditedBeforeTheRebuildFailsTheJobWithTheRebuildsText) {
  record::JobRecord job = named(packed_record());
  // Forces the rebuild; that is the step which reads the source file again.
  fs::resize_file(pack_path_, 100);
  // Hashed as it was; edited before the resumed job rebuilds its cut-short pack.
  const fs::path source = job.objects.front().path;
  std::ofstream(source, std::ios::binary | std::ios::app) << "edited";
  statuses("uploading", 1, "published");
  const std::string group = start(job);
  const std::vector<std::string> events = settle();
  // The text names the changed file, and the same string must reach both the event and the record.
  const std::string changed = std::string(pack::kChangedWhilePublishing) + source.string();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"instanceId":"not-in-the-map","group":")" + group + R"(","jobId":"job-1","error":")" +
                           changed + R"("})");
  const std::optional<record::JobRecord> kept = stored();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->phase, record::JobPhase::Failed);
  EXPECT_EQ(kept->error, changed);
  EXPECT_EQ(card(group).front(), "增量包 failed");
  EXPECT_TRUE(store_puts().empty());
  EXPECT_TRUE(channel_requests("commit").empty());
}

// Upload and flush run side by side. The parts may be sent while the pack exists only in the work
// folder, but the commit has to wait for the flush to succeed.
TEST_F(PublishRunnerTest, APackOnItsWayToTheDiskIsSentFromWhereItWasWrittenAndItsFlushDecidesTheCommit) {
  struct Case {
    const char* what;
    bool flushed;
  };
  for (const Case& c : {Case{"the flush comes through", true}, Case{"the flush fails", false}}) {
    SCOPED_TRACE(c.what);
    reset_services();
    forget_events();
    const record::JobRecord job = named(packed_record());
    // As the publish command leaves it: in the work folder only, the pack path still free.
    const fs::path written = dir_ / "job-1.work" / "pack.zip";
    fs::create_directories(written.parent_path());
    fs::rename(pack_path_, written);
    statuses("uploading", 1, "published");
    const std::size_t parts = job.upload->part_count;
    // The flush ends once every part is at the store: the upload does not wait for it.
    auto flush = [this, parts, written, flushed = c.flushed]() -> utils::Result<bool, utils::OlvexError> {
      const bool sent = test::eventually([&] { return store_puts().size() >= parts; });
      if (!sent) return utils::fail(utils::OlvexError(std::string("the upload waited for the flush")));
      if (!flushed) return utils::fail(utils::OlvexError(std::string("IO_ERROR: the pack's flush")));
      return pack::settle_publish_pack(written, pack_path_);
    };
    PublishJobArgs given = args(job);
    // Hands over the place where the pack was written, the name it is to get and the running
    // flush, so the job can read from the first and wait on the last.
    given.pending_pack.emplace(written, pack_path_,
                               app_.handle().runtime().spawn(runtime::run_blocking(std::move(flush))));
    save(job);
    auto group = run_publish_job(std::move(given));
    ASSERT_TRUE(group) << group.error();
    const std::vector<std::string> events = settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(stored_pack(), pack_);
    if (c.flushed) {
      EXPECT_NE(events[0].find(R"("outcome")"), std::string::npos) << events[0];
      EXPECT_EQ(channel_requests("commit").size(), 1u);
      EXPECT_TRUE(job_files_gone());
      // The copy in the work folder goes with that folder.
      EXPECT_FALSE(fs::exists(written));
      continue;
    }
    EXPECT_NE(events[0].find("IO_ERROR: the pack's flush"), std::string::npos) << events[0];
    // All parts were delivered, yet without a flushed pack nothing is committed.
    EXPECT_TRUE(channel_requests("commit").empty());
    const std::optional<record::JobRecord> kept = stored();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->phase, record::JobPhase::Failed);
    // The final name is given only after a successful flush, so its absence shows that the pack
    // was not safely written.
    EXPECT_FALSE(fs::exists(pack_path_));
    EXPECT_EQ(group_status(*group), tasks::PGroupStatus::Failed);
    // The card says which step failed, as for any other.
    EXPECT_EQ(card(*group), (std::vector<std::string>{"增量包 completed", "提交版本 1.0 failed", "平台处理 cancelled"}));
  }
}

// Three ways to have no usable pack at its final name. Each must lead to a new pack with the
// recorded hash, sent completely, and present under both names by the time of the commit.
TEST_F(PublishRunnerTest, APackBuiltAgainOnAResumeIsWrittenInTheWorkFolderAndNamedOnceFlushed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"the pack is missing", [](const fs::path& pack) { fs::remove(pack); }},
      {"the pack is cut short", [](const fs::path& pack) { fs::resize_file(pack, 100); }},
      // What a run stopped before the flush leaves: a copy in the work folder, none at the pack path.
      {"only an unflushed copy is left",
       [this](const fs::path& pack) {
         fs::create_directories(dir_ / "job-1.work");
         fs::rename(pack, dir_ / "job-1.work" / "pack.zip");
         fs::resize_file(dir_ / "job-1.work" / "pack.zip", 200);
       }},
  };
  // Each round ends with a refused commit, which makes the job keep its files; a success would
  // remove what the checks look at.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_services();
    forget_events();
    const record::JobRecord job = named(packed_record());
    c.spoil(pack_path_);
    statuses("uploading", 1, "uploading");
    // The commit refused: the job's files stay to be looked at.
    script("commit", [](const RecordedRequest&, int) -> std::optional<Reply> {
      return test::http::json_reply(R"({"detail":{"code":"PARENT_MISMATCH","message":"stale"}})", 409);
    });
    const std::string group = start(job);
    ASSERT_EQ(settle().size(), 1u);
    EXPECT_EQ(stored_pack(), pack_);
    const fs::path written = dir_ / "job-1.work" / "pack.zip";
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(fs::exists(pack_path_)) << "named once on the disk, before the commit";
    EXPECT_TRUE(fs::equivalent(written, pack_path_)) << "one file under both names";
    auto verified = pack::verify_publish_pack(pack_path_, job.pack->sha1);
    EXPECT_TRUE(verified) << verified.error().message;
    // The exact listing of the records folder shows that no temporary file of the rebuild is left
    // behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"job-1.json", "job-1.work", "job-1.zip"}));
    EXPECT_EQ(card(group), (std::vector<std::string>{"增量包 completed", "提交版本 1.0 failed", "平台处理 cancelled"}));
    // The two names belong to one file, so both are removed before the next round writes its own
    // pack.
    fs::remove(pack_path_);
    fs::remove_all(dir_ / "job-1.work");
  }
}

TEST_F(PublishRunnerTest, ARunAgainWhileAnEarlierRunsFlushStillRunsWaitsForThePackItNames) {
  const record::JobRecord job = named(packed_record());
  const fs::path written = dir_ / "job-1.work" / "pack.zip";
  // Leaves the pack in the work folder only, as it is while its flush is pending.
  fs::rename(pack_path_, written);
  // The first run's upload session is gone for a moment: it fails with its flush still running.
  script("session", [](const RecordedRequest&, int n) -> std::optional<Reply> {
    if (n == 1) return test::http::status_reply(503);
    return std::nullopt;
  });
  // Each run's first look finds the version uploading.
  statuses("uploading", 2, "published");
  Gate& flush_held = gate();
  PublishJobArgs first = args(job);
  // The settling step is replaced by one that waits at the gate first and then does the real work,
  // so the test decides when the pack gets its final name.
  first.pending_pack = PendingPack::start(app_.handle(), record::publish_job_paths(dir_, "job-1").value(),
                                          [&flush_held](const fs::path& from, const fs::path& to) {
                                            flush_held.pass();
                                            return pack::settle_publish_pack(from, to);
                                          });
  save(job);
  ASSERT_TRUE(run_publish_job(std::move(first)));
  // The first run has ended with its failure while its flush is still held; the flush does not end
  // with the job that started it.
  ASSERT_EQ(settle().size(), 1u);
  ASSERT_TRUE(flush_held.reached());
  forget_events();

  // Run again before that flush names the pack: the check waits for it rather than building
  // the pack again beside it, which the earlier flush would then name unflushed.
  const std::string group = start(job);
  // A real pause that gives the second run time to go wrong. It cannot prove that the run waits,
  // but a run that rebuilt or read the pack at once would have sent parts by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(store_puts().empty()) << "the pack was read before the earlier flush named it";
  flush_held.open();
  const std::vector<std::string> events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("outcome")"), std::string::npos) << events[0];
  EXPECT_EQ(stored_pack(), pack_);
  EXPECT_TRUE(job_files_gone());
}

TEST_F(PublishRunnerTest, ThirtyMissedLooksKeepTheJobProcessingWithoutAFinishedEvent) {
  // One proper answer lets the job pass over the upload into the wait; from then on each look is a
  // 503, which counts as missed and not as a refusal.
  script("status", [](const RecordedRequest&, int n) -> std::optional<Reply> {
    if (n == 1) return status_answer("processing");
    return test::http::status_reply(503);
  });
  const std::string group = start(named(packed_record()));
  // No finished event, since the outcome is unknown: the version may yet be published. The card
  // fails, but the record stays in the processing phase, with a text saying that it was not
  // confirmed.
  EXPECT_TRUE(settle().empty());
  EXPECT_EQ(card(group).back(), "平台处理 failed");
  EXPECT_EQ(group_status(group), tasks::PGroupStatus::Failed);
  EXPECT_EQ(stored()->phase, record::JobPhase::Processing);
  EXPECT_EQ(stored()->error, std::string(kProcessingUnconfirmed));
}

TEST_F(PublishRunnerTest, AStoreThatNeverRecoversEndsTheJobWithinThePartRetries) {
  // Both the store and the probe that asks about its recovery keep failing, so nothing but the
  // retry limits can end the job.
  script_store([](std::uint32_t, int, const RecordedRequest&) -> std::optional<Reply> {
    return test::http::status_reply(503);
  });
  script("probe", [](const RecordedRequest&, int) -> std::optional<Reply> { return test::http::status_reply(503); });
  statuses("uploading", 100, "uploading");
  const std::string group = start(named(packed_record(1000, 1024)));
  const std::vector<std::string> events = settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("error")"), std::string::npos) << events[0];
  EXPECT_EQ(card(group).front(), "增量包 failed");
  EXPECT_EQ(stored()->phase, record::JobPhase::Failed);
  EXPECT_TRUE(channel_requests("commit").empty());
  // The waits run on the fixture's own time, so two hours here are counted and not spent.
  EXPECT_LE(waited(), 2h) << "the part's attempts and the probe's waits are bounded";
}

TEST_F(PublishRunnerTest, CancellingTheCardWhileThePartsUploadWithdrawsTheVersionOnce) {
  Gate& held = gate();
  const std::string group = start_held_at_part_2(held);
  ASSERT_TRUE(held.reached());
  tasks::cancel_progressive_task_group(monitor(), group);
  // The files disappear while part 2 is still held at the store, so the withdrawal does not wait
  // for an upload in flight.
  EXPECT_TRUE(test::eventually([&] { return job_files_gone(); }));
  held.open();
  EXPECT_TRUE(test::eventually([] {
    auto claim = record::claim_publish_job("job-1");
    if (claim) record::release_publish_job_claim("job-1");
    return claim.has_value() && !record::is_publish_job_running("job-1");
  }));
  // One deletion for one cancellation, and it names the version from the record.
  ASSERT_EQ(deletions().size(), 1u);
  EXPECT_EQ(deletions()[0].path, "/versions/7");
  EXPECT_TRUE(channel_requests("commit").empty());
  // A cancelled job ends silently: no finished event, and no warning as the withdrawal succeeded.
  EXPECT_TRUE(finished_events().empty());
  EXPECT_TRUE(test::PageLog::get().with("was cancelled").empty());
}

TEST_F(PublishRunnerTest, AClaimedJobTornDownWhileUploadingStartsNoCancellation) {
  Gate& held = gate();
  const std::string group = start_held_at_part_2(held);
  ASSERT_TRUE(held.reached());
  // Someone else holds the job, as a discard would. The guard cannot take the claim when the card
  // is cancelled and leaves the version to the holder.
  ASSERT_TRUE(record::claim_publish_job("job-1"));
  tasks::cancel_progressive_task_group(monitor(), group);
  EXPECT_TRUE(test::eventually([] { return !record::is_publish_job_running("job-1"); }));
  held.open();
  record::release_publish_job_claim("job-1");
  EXPECT_TRUE(deletions().empty());
  ASSERT_TRUE(stored());
  // Without a withdrawal the record keeps its phase and the pack stays, so the job could still be
  // resumed.
  EXPECT_EQ(stored()->phase, record::JobPhase::Uploading);
  EXPECT_TRUE(fs::exists(pack_path_));
}

TEST_F(PublishRunnerTest, CancellingTheCardDuringTheProcessingWaitSendsNothing) {
  // Processing from the first look to the last, so the job stays in its wait until the card is
  // cancelled.
  statuses("processing", 1000000, "processing");
  const std::string group = start(named(packed_record()));
  // The cancellation must fall after the hand-over to the platform; earlier it would withdraw the
  // version, which is the behaviour of another test.
  EXPECT_TRUE(test::eventually([&] { return card(group).back() == "平台处理 inProgress"; }));
  tasks::cancel_progressive_task_group(monitor(), group);
  EXPECT_TRUE(test::eventually([] { return !record::is_publish_job_running("job-1"); }));
  EXPECT_TRUE(deletions().empty());
  ASSERT_TRUE(stored());
  // The phase stays as it was and no error is recorded: the user stopped watching, and the
  // platform goes on.
  EXPECT_EQ(stored()->phase, record::JobPhase::Processing);
  EXPECT_FALSE(stored()->error);
  EXPECT_TRUE(finished_events().empty());
}

TEST_F(PublishRunnerTest, ResumeAndDiscardStandBackForAClaimAndDiscardForARunningJob) {
  PublisherAccess access = road().access;
  // The commands look at the user's group, so the access is given one that may publish.
  access.user_group = [](const shell::AppHandle&) -> utils::Result<std::optional<std::string>, utils::OlvexError> {
    return std::optional<std::string>("admin");
  };
  // Turns success and failure into plain text, so both can be compared in one line.
  const auto resume = [&] {
    auto answer = run(commands::resume_campus_modpack_publish(app_.handle(), access, "job-1"));
    return answer ? std::string("started") : answer.error().message;
  };
  const auto discard = [&] {
    auto answer = run(commands::discard_campus_modpack_publish(app_.handle(), access, "job-1"));
    return answer ? std::string("null") : answer.error().message;
  };
  save(named(packed_record()));
  // Stands for another command working on the job. Both commands have to give way with the same
  // busy text.
  ASSERT_TRUE(record::claim_publish_job("job-1"));
  EXPECT_EQ(resume(), commands::kClaimBusy);
  EXPECT_EQ(discard(), commands::kClaimBusy);
  record::release_publish_job_claim("job-1");

  // Keeps the resumed job in its first look, so that it is surely running while the two commands
  // are tried again.
  Gate& held = gate();
  script("status", [&held](const RecordedRequest&, int n) -> std::optional<Reply> {
    if (n == 1) held.pass();
    return status_answer("processing");
  });
  EXPECT_EQ(resume(), "started");
  ASSERT_TRUE(held.reached());
  EXPECT_EQ(resume(), kJobAlreadyRunning);
  // A running job is refused with its own text, different from the busy claim, and no deletion is
  // sent.
  EXPECT_EQ(discard(), commands::kDiscardRunning);
  EXPECT_TRUE(deletions().empty());
  // Neither left its claim behind.
  EXPECT_TRUE(record::claim_publish_job("job-1"));
  record::release_publish_job_claim("job-1");
  // Cancelled while the look is still held, so the job is torn down before it can act on the
  // answer.
  tasks::cancel_progressive_task_group(monitor(), card_group());
  held.open();
  EXPECT_TRUE(test::eventually([] { return !record::is_publish_job_running("job-1"); }));
}

// The cancellation alone, by the service's answer to the deletion.
TEST_F(PublishRunnerTest, TheCancellationActsOnEachAnswerOfTheService) {
  struct Case {
    const char* name;
    std::function<std::optional<Reply>(const RecordedRequest&, int)> deletion;
    std::optional<Reply> status;  // the status after a 409; none: the fixture's
    bool lost = false;            // the deletion's answer never comes back
    bool files_gone = false;
    bool followed = false;  // saved as processing and run again to its end
    std::string warning;
  };
  const auto answer = [](Reply reply) {
    return [reply](const RecordedRequest&, int) -> std::optional<Reply> { return reply; };
  };
  const std::string kept = std::string(cancel::kWithdrawalUnconfirmed);
  // 204 and 404 both mean that the version is gone, so the files go too. A 409 calls for one look
  // at the status: processing or published means that the cancellation came too late and the job
  // is followed to its end. Any other status, and any other failure of the deletion, leaves the
  // files and writes a warning.
  const std::vector<Case> cases = {
      {"204", answer(test::http::status_reply(204)), std::nullopt, false, true, false, ""},
      {"404", answer(test::http::status_reply(404)), std::nullopt, false, true, false, ""},
      {"409 processing", answer(test::http::status_reply(409)), status_answer("processing"), false, false, true, ""},
      {"409 published", answer(test::http::status_reply(409)), status_answer("published"), false, false, true, ""},
      {"409 status 500", answer(test::http::status_reply(409)), test::http::status_reply(500), false, false, false, kept},
      {"409 status 404", answer(test::http::status_reply(409)), test::http::status_reply(404), false, false, false, kept},
      {"409 uploading", answer(test::http::status_reply(409)), status_answer("uploading"), false, false, false, kept},
      {"409 no status", answer(test::http::status_reply(409)), test::http::json_reply(R"({"status":3})"), false, false,
       false, kept},
      {"500", answer(test::http::json_reply(R"({"detail":"storage offline"})", 500)), std::nullopt, false, false, false,
       "storage offline"},
      {"no network", answer(test::http::status_reply(204)), std::nullopt, true, false, false, "NETWORK_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_services();
    forget_events();
    test::PageLog::get().clear();
    fs::create_directories(dir_ / "job-1.work");
    record::JobRecord job = named(packed_record());
    // Set explicitly because the record is compared as a whole further down, in the rows where the
    // cancellation must not change it.
    job.phase = record::JobPhase::Uploading;
    save(job);
    script("other", c.deletion);
    if (c.status) {
      // The cancellation's one look, then what the restarted job sees.
      const Reply first = *c.status;
      script("status", [first](const RecordedRequest&, int n) -> std::optional<Reply> {
        return n == 1 ? first : status_answer("published");
      });
    }
    // The request still reaches the service and is counted there; only the answer is lost, so the
    // launcher cannot tell whether the version was withdrawn.
    if (c.lost) lose_answers([](const ServiceRequest& call) { return call.method == "DELETE"; });

    // The claim is moved into the inputs, so the cancellation owns it from here and has to give it
    // up on every path, which the end of the loop checks.
    auto claim = cancel::PublishJobClaim::take("job-1");
    ASSERT_TRUE(claim);
    cancel::PublishCancelInputs inputs{app_.handle(), road().access, std::move(*claim), "job-1", kVersionId,
                                       StepTime{&time_, &time_},
                                       follow_publish_job(app_.handle(), road().access, StepTime{&time_, &time_})};
    run(cancel::cancel_publish_job_remote(std::move(inputs)));
    if (c.followed) {
      // The followed job runs on its own after the call has returned, so both its event and its
      // leaving the running set are waited for.
      EXPECT_TRUE(test::eventually([&] { return finished_events().size() == 1u && !record::is_publish_job_running("job-1"); }));
      EXPECT_NE(finished_events()[0].find(R"("outcome")"), std::string::npos);
      // The platform already has the version, so following it must not commit a second time.
      EXPECT_TRUE(channel_requests("commit").empty());
      EXPECT_TRUE(job_files_gone());
    } else {
      EXPECT_EQ(job_files_gone(), c.files_gone);
      if (!c.files_gone) {
        // The entire record is compared: after an unconfirmed withdrawal neither the phase nor the
        // error may differ from what was saved.
        EXPECT_EQ(stored(), job);
      }
    }
    const std::vector<std::string> warnings = test::PageLog::get().with("was cancelled");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      // The reason stands in brackets in the warning: the service's own text, the network error,
      // or the text for a withdrawal that was not confirmed.
      EXPECT_NE(warnings[0].find("(" + c.warning + ")"), std::string::npos) << warnings[0];
    }
    // The claim is free again.
    auto again = record::claim_publish_job("job-1");
    EXPECT_TRUE(again);
    record::release_publish_job_claim("job-1");
    // One deletion in every row, whatever the answer: the cancellation does not repeat the
    // request.
    EXPECT_EQ(deletions().size(), 1u);
  }
}

}  // namespace publish_runner_test
}  // namespace olvex::instance::modpack_publish::job::testing
