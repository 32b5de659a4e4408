#include <gtest/gtest.h>

#include <chrono>

#include "task_test_support.hpp"
#include "tasks/streams/progress_handle.hpp"
#include "tasks/task_events.hpp"
#include "utils/codec/api.hpp"

namespace olvex::tasks {
namespace {

using namespace std::chrono_literals;

std::string text_of(const TaskProgressUpdate& update) { return codec::encode_compact(update).value(); }

TEST(TaskEventsTest, PayloadsOfEveryVariant) {
  PDesc desc;
  desc.task_id = 7;
  desc.payload = PTaskParam::of(UploadParam{"Applying"});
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
    EXPECT_EQ(text_of(TaskProgressUpdate{7, std::nullopt, c.event}),
              std::string(R"({"id":7,"taskGroup":null,"event":)") + c.json + "}");
    PTaskEvent back;
    ASSERT_TRUE(codec::decode_text(c.json, back)) << c.json;
    EXPECT_EQ(back, c.event) << c.json;
  }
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

TEST(ProgressReportTest, PercentEstimateAndSpeed) {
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
    const InProgressEvent report = progress_report(c.total, c.current, c.last, 1s);
    EXPECT_DOUBLE_EQ(report.percent, c.percent) << c.total << " " << c.current;
    EXPECT_EQ(report.estimated_time, c.estimate) << c.total << " " << c.current << " " << c.last;
    EXPECT_DOUBLE_EQ(report.speed, c.speed);
    EXPECT_EQ(report.current, c.current);
  }
}

}  // namespace
}  // namespace olvex::tasks
