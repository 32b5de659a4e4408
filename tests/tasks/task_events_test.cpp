/*
 * Fixes the exact text of task and group events and the numbers in progress reports. Events are
 * encoded directly from their records, and that text is compared with literal JSON, with the text
 * made through an intermediate value, and with the lines a fake host recorded when the event was
 * emitted. The order of keys and the form of numbers therefore matter, not only the content. The
 * last test needs no host: it feeds amounts to the report calculation and checks percent, estimate
 * and speed.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "task_test_support.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_events.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/writer.hpp"

namespace olvex::tasks {
namespace {

using namespace std::chrono_literals;

std::string text_of(const TaskProgressUpdate& update) { return codec::encode_compact(update).value(); }

TEST(TaskEventsTest, PayloadsOfEveryVariant) {
  PDesc desc;
  desc.task_id = 7;
  desc.payload = PTaskParam::of(UploadParam{"Applying"});
  // Whole doubles keep their decimal point, as in 1.0 and 0.0, and a missing estimate is written
  // as null, not left out. The Failed text needs the delimiter j because its reason ends in a
  // parenthesis followed by a quote, which would close a plain raw string early.
  const struct {
    PTaskEvent event;
    const char* json;
  } cases[] = {
      {PTaskEvent{CreatedEvent{desc}},
       R"({"status":"Created","desc":{"taskId":7,"taskGroup":null,"total":0,"current":0,"payload":{"taskType":"upload","filename":"Applying"},"status":"Waiting"}})"},
      {PTaskEvent{StartedEvent{1024}}, R"({"status":"Started","total":1024})"},
      {PTaskEvent{InProgressEvent{0.37, 370, EstimatedTime{2, 500000000}, 100.0}},
       R"({"status":"InProgress","percent":0.37,"current":370,"estimatedTime":{"secs":2,"nanos":500000000},"speed":100.0})"},
      {PTaskEvent{InProgressEvent{1.0, 10, std::nullopt, 0.0}},
       R"({"status":"InProgress","percent":1.0,"current":10,"estimatedTime":null,"speed":0.0})"},
      {PTaskEvent{CompletedEvent{}}, R"({"status":"Completed"})"},
      {PTaskEvent{StoppedEvent{}}, R"({"status":"Stopped"})"},
      {PTaskEvent{FailedEvent{"HTTP status server error (503 Service Unavailable)"}},
       R"j({"status":"Failed","reason":"HTTP status server error (503 Service Unavailable)"})j"},
      {PTaskEvent{CancelledEvent{}}, R"({"status":"Cancelled"})"},
  };
  for (const auto& c : cases) {
    // The same literal serves twice: wrapped in an update as the expected output, then alone as
    // input that must decode to an equal event.
    EXPECT_EQ(text_of(TaskProgressUpdate{7, std::nullopt, c.event}),
              std::string(R"({"id":7,"taskGroup":null,"event":)") + c.json + "}");
    PTaskEvent back;
    ASSERT_TRUE(codec::decode_text(c.json, back)) << c.json;
    EXPECT_EQ(back, c.event) << c.json;
  }
  // A group's event is a bare status string, unlike a task's, which is an object with a status
  // field.
  EXPECT_EQ(codec::encode_compact(TaskGroupUpdate{"game-client?1.20@5", PGroupStatus::Stopped}).value(),
            R"({"taskGroup":"game-client?1.20@5","event":"Stopped"})");
}

TEST(TaskEventsTest, EventsGoToTheMainWindowUnderTheirNames) {
  test::FakeHost host("/tmp");
  ASSERT_TRUE(emit_task_event(host, 3, std::string("g"), PTaskEvent{StoppedEvent{}}));
  ASSERT_TRUE(emit_group_event(host, "g", PGroupStatus::Completed));
  EXPECT_EQ(host.lines(), (std::vector<std::string>{
                              R"(task:progress-update {"id":3,"taskGroup":"g","event":{"status":"Stopped"}})",
                              R"(task:group-update {"taskGroup":"g","event":"Completed"})",
                          }));
}

// The host's lines are written straight from the records, the page bridge and `olvex invoke`
// may still go through a value: both must give the same bytes, in either writer style.
TEST(TaskEventsTest, TextWrittenFromTheRecordsIsTheValuesText) {
  // The descriptor gathers what two writers could treat differently: quotes in the group name, an
  // escaped URL, non-ASCII names, a header map and a retry policy.
  PDesc download;
  download.task_id = 4000;
  download.task_group = "game-assets \"1.21\"@9";
  download.total = 16384;
  download.payload = PTaskParam::of(DownloadParam::make("https://example.test/a/b%20c.bin?x=1", "objects/ab/\u00e9.bin",
                                                        std::string("\u00e9.bin")));
  net::DownloadParam& engine = download.payload.download()->engine();
  engine.sha1 = "0123456789abcdef0123456789abcdef01234567";
  // The headers are optional and start out empty, so the map has to be created before anything is
  // inserted.
  engine.custom_headers.emplace();
  engine.custom_headers->insert_or_assign("User-Agent", "olvex/1");
  engine.transfer_options.retry_policy = net::DownloadRetryPolicy::resumable(3);
  PDesc upload;
  upload.task_id = 1;
  upload.payload = PTaskParam::of(UploadParam{"Packing \"mods\"\n"});
  // Edge values for the writers: a negative total, nanoseconds just below a full second, a large
  // double and a control character that has to be escaped.
  const PTaskEvent events[] = {
      PTaskEvent{CreatedEvent{download}},
      PTaskEvent{CreatedEvent{upload}},
      PTaskEvent{StartedEvent{-1}},
      PTaskEvent{InProgressEvent{0.5, 8192, EstimatedTime{0, 999999999}, 1.5e9}},
      PTaskEvent{InProgressEvent{0.01, 1, std::nullopt, 0.0}},
      PTaskEvent{CompletedEvent{}},
      PTaskEvent{FailedEvent{"bad \"byte\" \x01"}},
      PTaskEvent{CancelledEvent{}},
  };
  for (const PTaskEvent& event : events) {
    for (const std::optional<std::string>& group : {std::optional<std::string>(), std::optional<std::string>("g@1")}) {
      const TaskProgressUpdate update{9, group, event};
      // The second route: the update becomes a value first, and writing that value has to give the
      // bytes of the direct encoding, both compact and pretty.
      const json::Value value = codec::encode_value(update).value();
      EXPECT_EQ(codec::encode_compact(update).value(), json::to_compact_string(value));
      std::string pretty;
      json::Writer writer(pretty, json::Writer::Style::Pretty);
      writer.value(value);
      EXPECT_EQ(codec::encode_pretty(update).value(), pretty);
    }
  }
  // Payloads are also encoded alone, since each writes its type tag inside its own object.
  for (const PDesc& desc : {download, upload}) {
    EXPECT_EQ(codec::encode_compact(desc.payload).value(),
              json::to_compact_string(codec::encode_value(desc.payload).value()));
  }
}

// A Created event is written around the descriptor rather than from a copy of it in an event:
// the same line as the event record would give.
TEST(TaskEventsTest, CreatedIsTheLineOfItsEventRecord) {
  PDesc desc;
  desc.task_id = 12;
  desc.payload = PTaskParam::of(DownloadParam::make("https://example.test/x.jar", "libs/x.jar"));
  // Both a null group and one with quotes to escape are tried, each with a new host, so exactly
  // two lines are recorded per round.
  for (const std::optional<std::string>& group : {std::optional<std::string>(), std::optional<std::string>("lib \"s\"@3")}) {
    desc.task_group = group;
    test::FakeHost host("/tmp");
    ASSERT_TRUE(emit_created(host, desc));
    ASSERT_TRUE(emit_task_event(host, desc.task_id, desc.task_group, PTaskEvent{CreatedEvent{desc}}));
    const auto lines = host.lines_of(kProgressUpdateEvent);
    ASSERT_EQ(lines.size(), 2u);
    // The two lines must equal each other and also the encoded record, which rules out both
    // emitters being wrong in the same way. The lines come without the event name, so they compare
    // directly with the record's text.
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[0], text_of(TaskProgressUpdate{12, group, PTaskEvent{CreatedEvent{desc}}}));
  }
}

TEST(ProgressReportTest, PercentEstimateAndSpeed) {
  // Percent is a fraction rounded to two places: 1000 of 3000 gives 0.33. The estimate is the
  // remainder divided by the speed: 2000 left at 300 a second gives 6.666666667 seconds. It is
  // absent when the last amount is 0, when nothing moved, when the amount fell back, or when the
  // remainder is negative. A remainder of exactly zero still gives an estimate of zero.
  const struct {
    std::int64_t total, current, last;
    double percent;
    std::optional<EstimatedTime> estimate;
    double speed;
  } cases[] = {
      // Unknown total: no percent; the first report never estimates.
      {0, 500, 0, 0.0, std::nullopt, 500.0},
      {1000, 370, 0, 0.37, std::nullopt, 370.0},
      {1000, 600, 400, 0.6, EstimatedTime{2, 0}, 200.0},
      {3000, 1000, 700, 0.33, EstimatedTime{6, 666666667}, 300.0},
      {1000, 1000, 900, 1.0, EstimatedTime{0, 0}, 100.0},
      // Beyond the total: more than 1, and no estimate for a negative remainder.
      {1000, 1500, 1000, 1.5, std::nullopt, 500.0},
      // Nothing moved, or the amount fell back.
      {1000, 400, 400, 0.4, std::nullopt, 0.0},
      {1000, 0, 400, 0.0, std::nullopt, -400.0},
      // Halves round away from zero: 0.125 % of the way is 0.13.
      {800, 1, 0, 0.0, std::nullopt, 1.0},
      {8, 1, 0, 0.13, std::nullopt, 1.0},
  };
  for (const auto& c : cases) {
    // With an interval of one second the speed is simply the current amount minus the last, so 600
    // after 400 gives 200.
    const InProgressEvent report = progress_report(c.total, c.current, c.last, 1s);
    EXPECT_DOUBLE_EQ(report.percent, c.percent) << c.total << " " << c.current;
    EXPECT_EQ(report.estimated_time, c.estimate) << c.total << " " << c.current << " " << c.last;
    EXPECT_DOUBLE_EQ(report.speed, c.speed);
    EXPECT_EQ(report.current, c.current);
  }
}

}  // namespace
}  // namespace olvex::tasks
