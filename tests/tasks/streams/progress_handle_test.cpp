/*
 * Checks how a download task's state changes reach its descriptor file and its events, and how a
 * transfer's byte stream drives and obeys that state. `HandleFixture` makes a handle for task 5 in
 * a temporary folder, and `saved` reads back what it wrote. `StreamFixture` puts such a handle in
 * a shared cell and wraps a scripted body: the test changes the status through the cell while a
 * spawned reader pulls chunks through the wrapper, which counts, reports, parks or ends. Time is
 * virtual, so the ticks that are due depend on the tests' own `advance` calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tasks/descriptor_file.hpp"
#include "tasks/secret_headers.hpp"
#include "tasks/streams/../task_test_support.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/streams/progress_stream.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

using namespace std::chrono_literals;
using test::FakeHost;
using test::TempDir;

struct HandleFixture {
  TempDir dir;
  runtime::VirtualTime time;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(dir.path(), &time, &time);

  // A new download handle starts out as InProgress, so the wanted status is written over it in
  // memory. Nothing is saved here, and the descriptor file doesn't exist until the handle itself
  // saves.
  PTaskHandle handle(PTaskStatus status, std::optional<std::string> group = "g") {
    PDownloadTask task = create_download_task_handle(host, 5, std::move(group), DownloadParam::make("https://e.test/f", "f"));
    task.handle.desc.status = status;
    return std::move(task.handle);
  }
  // Needs an earlier save: without the file there is no value to take. The name follows from the
  // task id 5.
  PDesc saved() { return read_task_descriptor(dir.path() / "task-5.json").value(); }
};

std::string event_status(const test::RecordedEvent& e) {
  TaskProgressUpdate update;
  EXPECT_TRUE(codec::decode_text(e.payload, update)) << e.payload;
  return std::string(update.event.status());
}

// Runs each of the five marks from each of the six statuses, with a new fixture per pair so that
// files and events don't mix.
TEST(ProgressHandleTest, MarksChangeOnlyWhatTheyGuardAndAlwaysSaveThenReport) {
  constexpr PTaskStatus all[] = {PTaskStatus::Waiting,   PTaskStatus::Stopped,    PTaskStatus::Cancelled,
                                 PTaskStatus::Completed, PTaskStatus::InProgress, PTaskStatus::Failed};
  struct Mark {
    const char* name;
    std::function<void(PTaskHandle&)> apply;
    // The status that has to follow, given the one before. Stop and resume are guarded and may
    // leave it alone; the other three set theirs whatever came before.
    std::function<PTaskStatus(PTaskStatus)> expected;
    const char* event;
  };
  const Mark marks[] = {
      {"stop", [](PTaskHandle& h) { h.mark_stopped(); },
       [](PTaskStatus s) { return is_active(s) ? PTaskStatus::Stopped : s; }, "Stopped"},
      {"resume", [](PTaskHandle& h) { h.mark_resumed(); },
       [](PTaskStatus s) { return s == PTaskStatus::Stopped ? PTaskStatus::InProgress : s; }, "Started"},
      {"cancel", [](PTaskHandle& h) { h.mark_cancelled(); }, [](PTaskStatus) { return PTaskStatus::Cancelled; }, "Cancelled"},
      {"complete", [](PTaskHandle& h) { h.mark_completed(); }, [](PTaskStatus) { return PTaskStatus::Completed; }, "Completed"},
      {"fail", [](PTaskHandle& h) { h.mark_failed("boom"); }, [](PTaskStatus) { return PTaskStatus::Failed; }, "Failed"},
  };
  for (const Mark& mark : marks) {
    for (const PTaskStatus from : all) {
      HandleFixture f;
      PTaskHandle h = f.handle(from);
      // The descriptor on disk already holds what the event announces.
      std::optional<PTaskStatus> on_disk_at_event;
      // Reads the file while the event is being delivered. Were the event sent before the save,
      // this would find the old status or no file at all.
      f.host->on_event = [&](const test::RecordedEvent&) { on_disk_at_event = f.saved().status; };
      mark.apply(h);
      const PTaskStatus want = mark.expected(from);
      EXPECT_EQ(h.desc.status, want) << mark.name << " from " << status_name(from);
      EXPECT_EQ(f.saved().status, want) << mark.name;
      EXPECT_EQ(on_disk_at_event, want) << mark.name;
      const auto events = f.host->events();
      ASSERT_EQ(events.size(), 1u) << mark.name;
      // The event names the mark and not the resulting status. Resuming a Completed task leaves it
      // Completed and still reports "Started".
      EXPECT_EQ(event_status(events[0]), mark.event) << mark.name << " from " << status_name(from);
    }
  }
}

// A stop or cancel can arrive before the transfer gets going. `mark_started` then answers false,
// which tells the caller not to run.
TEST(ProgressHandleTest, AStopOrCancelBeforeTheStartIsKept) {
  for (const PTaskStatus held : {PTaskStatus::Stopped, PTaskStatus::Cancelled}) {
    HandleFixture f;
    PTaskHandle h = f.handle(held);
    h.desc.current = 600;
    EXPECT_FALSE(h.mark_started());
    EXPECT_EQ(h.desc.status, held);
    // Though the start is refused, the record is written: the 600 was set in memory only and is
    // now on disk.
    EXPECT_EQ(f.saved().current, 600);
    EXPECT_TRUE(f.host->events().empty()) << "no Started for a task that does not run";
  }
  HandleFixture f;
  PTaskHandle h = f.handle(PTaskStatus::Waiting);
  // The total is set first, because the Started event carries it.
  h.set_total(2048);
  EXPECT_TRUE(h.mark_started());
  EXPECT_EQ(h.desc.status, PTaskStatus::InProgress);
  EXPECT_EQ(f.host->lines_of(kProgressUpdateEvent),
            std::vector<std::string>{R"({"id":5,"taskGroup":"g","event":{"status":"Started","total":2048}})"});
}

TEST(ProgressHandleTest, TotalOnlyGrowsAndOnlyAGrowthIsSaved) {
  HandleFixture f;
  PTaskHandle h = f.handle(PTaskStatus::InProgress);
  h.set_total(0);
  // 0 is no growth over the initial 0, so there was no save and no file.
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "task-5.json"));
  h.set_total(100);
  EXPECT_EQ(f.saved().total, 100);
  // The reporter keeps a total of its own, which has to follow the descriptor's.
  EXPECT_EQ(h.reporter.reported_total, 100);
  // 50 is below the 100 already known, so it is dropped. Changes of the total make no event, as
  // the check below shows.
  h.set_total(50);
  EXPECT_EQ(h.desc.total, 100);
  EXPECT_TRUE(f.host->events().empty());
  // A new amount is both saved and reported: 25 of 100 gives the percent 0.25.
  h.set_current(25);
  EXPECT_EQ(f.saved().current, 25);
  EXPECT_EQ(f.host->lines_of(kProgressUpdateEvent),
            std::vector<std::string>{
                R"({"id":5,"taskGroup":"g","event":{"status":"InProgress","percent":0.25,"current":25,"estimatedTime":null,"speed":25.0}})"});
}

TEST(ProgressHandleTest, DownloadHandlesResolveTheirDestinationAndMaskSecrets) {
  HandleFixture f;
  DownloadParam param = DownloadParam::make("https://e.test/f", "libs/a.jar");
  param.set_custom_headers(net::DownloadHeaders{{"Authorization", "Bearer s3cret"}, {"X-Api-Key", "k"}, {"Accept", "*/*"}});
  PDownloadTask task = create_download_task_handle(f.host, 9, std::nullopt, param);
  // A relative destination is taken from the host's folder, while an absolute one, as at the end
  // of this test, stays as it is.
  EXPECT_EQ(task.destination, f.dir.path() / "libs/a.jar");
  EXPECT_EQ(task.handle.descriptor_path(), f.dir.path() / "task-9.json");
  EXPECT_EQ(task.handle.desc.status, PTaskStatus::InProgress);
  EXPECT_EQ(task.param, param) << "the transfer keeps the real header values";
  // The descriptor's payload is a masked copy. It is what gets saved, so the secret must be
  // missing there and in the file, but not in `task.param`.
  const auto masked = task.handle.desc.payload.download()->custom_headers().value();
  EXPECT_EQ(*masked.find("Authorization"), kMaskedHeaderValue);
  EXPECT_EQ(*masked.find("X-Api-Key"), kMaskedHeaderValue);
  EXPECT_EQ(*masked.find("Accept"), "*/*");
  task.handle.save();
  EXPECT_EQ(test::read_file(task.handle.descriptor_path()).find("s3cret"), std::string::npos);

  EXPECT_EQ(create_download_task_handle(f.host, 9, std::nullopt, DownloadParam::make("https://e.test/f", "/abs/b.jar")).destination,
            "/abs/b.jar");
}

// A group of thousands of downloads holds each one's parameters once: the record and the
// transfer's copy are one, as long as masking changed nothing; a change through one copy never
// shows in another.
TEST(ProgressHandleTest, ParameterCopiesShareOneRecordUntilOneOfThemChanges) {
  HandleFixture f;
  DownloadParam plain = DownloadParam::make("https://e.test/f", "libs/a.jar");
  plain.set_custom_headers(net::DownloadHeaders{{"Accept", "*/*"}});
  PDownloadTask task = create_download_task_handle(f.host, 3, std::nullopt, plain);
  // `Accept` is no secret, so masking changed nothing and the descriptor can point to the same
  // record as the transfer.
  EXPECT_EQ(task.handle.desc.payload.download()->shared(), task.param.shared());
  EXPECT_EQ(task.param.shared(), plain.shared());

  DownloadParam changed = plain;
  // The setter gives this copy a record of its own before changing it; `plain` and `task.param` go
  // on sharing the old one.
  changed.set_filename("b.jar");
  EXPECT_NE(changed.shared(), plain.shared());
  EXPECT_EQ(plain.filename(), std::nullopt);
  EXPECT_EQ(task.param.filename(), std::nullopt);
  EXPECT_EQ(changed.filename(), "b.jar");
  EXPECT_EQ(changed.dest(), plain.dest());

  DownloadParam secret = plain;
  secret.set_custom_headers(net::DownloadHeaders{{"Authorization", "Bearer s3cret"}});
  PDownloadTask masked = create_download_task_handle(f.host, 4, std::nullopt, secret);
  // Here masking did change a value, so the two must part. Sharing would either save the secret or
  // send the mask to the server.
  EXPECT_NE(masked.handle.desc.payload.download()->shared(), masked.param.shared());
  EXPECT_EQ(*masked.param.custom_headers()->find("Authorization"), "Bearer s3cret");
  EXPECT_EQ(*plain.custom_headers()->find("Accept"), "*/*");
  // A parameter object that was never filled still answers with default engine parameters.
  EXPECT_EQ(DownloadParam().engine(), net::DownloadParam{});
}

// The names differ in case and in where the telling part stands, so a plain comparison with a
// fixed list of spellings would not do.
TEST(SecretHeadersTest, SecretNamesWhateverTheirCase) {
  for (const char* name : {"Authorization", "authorization", "Proxy-Authorization", "Cookie", "X-API-Key", "x-apikey",
                           "X-Auth-Token", "X-Amz-Security-Token", "x-amz-date", "X-Goog-Signature", "Client-Secret"}) {
    EXPECT_TRUE(is_secret_header(name)) << name;
  }
  for (const char* name : {"Accept", "User-Agent", "Range", "Referer", "Content-Type"}) EXPECT_FALSE(is_secret_header(name)) << name;
  DownloadParam param = DownloadParam::make("https://e.test/f", "f");
  param.set_custom_headers(net::DownloadHeaders{{"Cookie", "a=b"}, {"Accept", "*/*"}});
  // Masking and then dropping masked headers leaves what can be used again: `Cookie` was masked
  // and goes, `Accept` stays.
  const auto kept = without_masked_headers(with_secrets_masked(param)).custom_headers().value();
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_NE(kept.find("Accept"), nullptr);
}

// The stream wrapper over a scripted body, driven on a runtime in virtual time.
struct StreamFixture : HandleFixture {
  std::unique_ptr<runtime::Runtime> rt = test::make_runtime();
  runtime::VirtualTime vt{*rt, runtime::VirtualTime::Mode::manual};
  std::shared_ptr<FakeHost> vhost = std::make_shared<FakeHost>(dir.path(), &vt, &vt);
  SharedTaskHandle shared;

  // The status is set before the handle goes into the cell; from then on it is reached through
  // `read` and `write`, since the reader runs on the runtime.
  explicit StreamFixture(PTaskStatus status = PTaskStatus::InProgress) {
    PDownloadTask task = create_download_task_handle(vhost, 5, "g", DownloadParam::make("https://e.test/f", "f"));
    task.handle.desc.status = status;
    shared = std::make_shared<TaskHandleCell>(std::move(task.handle));
  }
  std::unique_ptr<ChunkStream> wrap(std::shared_ptr<test::ScriptedBody> body) {
    return stream_progress_reporter(std::make_unique<test::BodyStream>(std::move(body)), shared);
  }
  // Reads the stream to its end; answers the chunks passed on.
  runtime::JoinHandle<std::vector<std::string>> drain(std::shared_ptr<ChunkStream> stream) {
    // The closure holds the stream by shared pointer, because the caller returns at once while the
    // reading goes on.
    return rt->spawn([stream]() -> boost::asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> got;
      for (;;) {
        auto item = co_await stream->next();
        // An empty item is the end of the stream, whether the body ran out or the wrapper ended
        // it.
        if (!item) break;
        got.push_back(item->value());
      }
      co_return got;
    });
  }
};

TEST(ProgressStreamTest, CountsEveryChunkAndReportsOncePerDueTick) {
  StreamFixture f;
  auto body = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"aaaa", "bb", "c"});
  auto got = f.drain(f.wrap(body));
  EXPECT_EQ(std::move(got).wait().value(), (std::vector<std::string>{"aaaa", "bb", "c"}));
  // 4 + 2 + 1 bytes. The count in memory takes in every chunk, also those without a report.
  EXPECT_EQ(f.shared->snapshot().current, 7);
  // The first tick is due at once; the rest of the body came within the same second.
  EXPECT_EQ(f.vhost->lines_of(kProgressUpdateEvent).size(), 1u);
  // Only the first chunk met a due tick, so the file holds its 4 bytes and the other 3 are in
  // memory alone.
  EXPECT_EQ(f.saved().current, 4);

  // After a long wait every missed tick comes, one per chunk, until caught up.
  StreamFixture late;
  // The clock moves before the stream is wrapped, so the ticks count from an earlier point than
  // the wrapping. Six chunks are more than the four ticks due, and the last two must pass without
  // a report.
  late.vt.advance(3500ms);
  auto more = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"1", "2", "3", "4", "5", "6"});
  EXPECT_EQ(late.drain(late.wrap(more)).wait().value().size(), 6u);
  EXPECT_EQ(late.vhost->lines_of(kProgressUpdateEvent).size(), 4u) << "ticks at 0, 1, 2 and 3 seconds";
}

TEST(ProgressStreamTest, ATickSoonAfterASaveIsReportedAndItsAmountGoesWithTheNextSave) {
  StreamFixture f;
  // Gated, a chunk comes only after `release`, so none can be counted before the start is marked
  // or between two moves of the clock.
  auto body = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"aaaa", "bb", "c", "dd"}, /*gated=*/true);
  auto reading = f.drain(f.wrap(body));
  // This saves the record with 0 bytes at time 0, and it is the save that the first tick comes too
  // soon after.
  f.shared->write([](PTaskHandle& h) { h.mark_started(); });
  const auto reported = [&] { return f.vhost->lines_of(kProgressUpdateEvent).size(); };
  // The Started event uses the same channel as the progress reports, so it is subtracted as a
  // baseline.
  const std::size_t started = reported();
  struct Step {
    runtime::Duration wait;  // before the chunk comes
    std::size_t reports;     // progress reports sent so far, after the start
    std::int64_t on_disk;    // the amount the descriptor holds then
  };
  // The amounts in memory run 4, 6, 7 and 9. The file skips the 4, catches up with 6 and 7, and
  // stays at 7 when the last tick comes 50 ms after a save.
  const Step steps[] = {
      {0ms, 1, 0},      // the first tick, due at once, right after the start's save
      {1000ms, 2, 6},   // the next tick, long after that save
      {2000ms, 3, 7},   // two ticks due after a long wait: the first one saves
      {50ms, 4, 7},     // the second one, 50 ms after that save: reported, not saved
  };
  for (const Step& step : steps) {
    f.vt.advance(step.wait);
    const int served = body->served();
    body->release(1);
    // The chunk is handled on the runtime, so the test waits for both the read and the report.
    ASSERT_TRUE(test::eventually([&] { return body->served() == served + 1 && reported() == started + step.reports; }));
    // The report may be out before the reader has settled, so the file is looked at only once the
    // runtime is idle.
    f.rt->wait_until_idle();
    EXPECT_EQ(f.saved().current, step.on_disk) << "after " << step.reports << " reports";
  }
  EXPECT_EQ(std::move(reading).wait().value().size(), 4u);
  // Whatever a tick left behind, the task's end writes its whole record.
  f.shared->write([](PTaskHandle& h) { h.mark_completed(); });
  EXPECT_EQ(f.saved().status, PTaskStatus::Completed);
  EXPECT_EQ(f.saved().current, 9);
}

// Stopped is missing from the list because a stopped task parks and doesn't end, and InProgress
// because it reads.
TEST(ProgressStreamTest, EndsAtOnceForATaskThatIsNotRunning) {
  for (const PTaskStatus status : {PTaskStatus::Waiting, PTaskStatus::Cancelled, PTaskStatus::Completed, PTaskStatus::Failed}) {
    StreamFixture f(status);
    auto body = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"x"});
    EXPECT_TRUE(f.drain(f.wrap(body)).wait().value().empty()) << status_name(status);
    // The body isn't gated and could have answered, so 0 means that the wrapper looked at the
    // status before it read.
    EXPECT_EQ(body->served(), 0);
  }
}

TEST(ProgressStreamTest, AStoppedTransferParksOnItsConnectionAndGoesOnWhenResumed) {
  StreamFixture f;
  auto body = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"ab", "cd", "ef"}, /*gated=*/true);
  auto reading = f.drain(f.wrap(body));
  body->release(1);
  // Waits until the wrapper has asked for the second chunk. A stop made earlier could be seen
  // before that read, and the wrapper would park with one chunk served and not two.
  ASSERT_TRUE(test::eventually([&] { return body->served() == 1 && body->waiting(); }));
  // Stopped while the wrapper waits for the second chunk: that chunk is passed on uncounted.
  f.shared->write([](PTaskHandle& h) { h.mark_stopped(); });
  body->release(1);
  // `resume_waiter` is set once the wrapper has parked, which is the one sign of it that the test
  // can see from outside.
  ASSERT_TRUE(test::eventually([&] { return f.shared->read([](const PTaskHandle& h) { return h.resume_waiter != nullptr; }); }));
  EXPECT_EQ(f.shared->snapshot().current, 2);
  EXPECT_EQ(body->served(), 2);
  // The third chunk is there for the taking, so a served count still at 2 comes from the parking
  // and not from the gate.
  body->release(1);
  f.rt->wait_until_idle();
  EXPECT_EQ(body->served(), 2) << "nothing is read while stopped";
  f.shared->write([](PTaskHandle& h) { h.mark_resumed(); });
  EXPECT_EQ(std::move(reading).wait().value(), (std::vector<std::string>{"ab", "cd", "ef"}));
  // All six bytes were passed on but four were counted: "ab" before the stop and "ef" after the
  // resume.
  EXPECT_EQ(f.shared->snapshot().current, 4);
}

TEST(ProgressStreamTest, CancellingAParkedTransferEndsItsStream) {
  StreamFixture f(PTaskStatus::Stopped);
  auto body = std::make_shared<test::ScriptedBody>(std::vector<std::string>{"x"});
  auto reading = f.drain(f.wrap(body));
  // The cancel has to find the wrapper already parked. Coming sooner, it would only repeat the
  // case of a task that is cancelled before its stream is read.
  ASSERT_TRUE(test::eventually([&] { return f.shared->read([](const PTaskHandle& h) { return h.resume_waiter != nullptr; }); }));
  f.shared->write([](PTaskHandle& h) { h.mark_cancelled(); });
  // The cancel wakes the parked reader, which then ends without touching the body; if it stayed
  // asleep, this wait would not return.
  EXPECT_TRUE(std::move(reading).wait().value().empty());
  EXPECT_EQ(body->served(), 0);
}

}  // namespace
}  // namespace olvex::tasks
