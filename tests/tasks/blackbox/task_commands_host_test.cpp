// The task commands as a page uses them, through the running launcher: a group of downloads
// from a loopback server that goes silent mid-body, stopped, resumed and cancelled task by task
// and as a group, listed and deleted; and a transient task from creation to cancellation.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "utils/json/value.hpp"

namespace olvex::tasks {
namespace {

namespace fs = std::filesystem;
using namespace test::http;

// The task events the launcher has sent, kept so that a wait for one finds it whether it came
// before or after the wait began (two tasks start in either order).
class TaskEvents {
 public:
  explicit TaskEvents(test::HostDriver& host) : host_(host) {}

  bool task(std::uint64_t id, const std::string& status) {
    return take("task:progress-update", std::to_string(id) + " " + status);
  }
  bool group(const std::string& name, const std::string& what) { return take("task:group-update", name + " " + what); }

 private:
  bool take(const std::string& event_name, const std::string& key) {
    for (;;) {
      auto& seen = seen_[event_name];
      if (auto it = std::find(seen.begin(), seen.end(), key); it != seen.end()) {
        seen.erase(it);
        return true;
      }
      auto event = host_.wait_event(event_name);
      if (!event) return false;
      const json::Value* payload = event->find("payload");
      if (payload == nullptr) continue;
      if (event_name == "task:group-update") {
        seen.push_back(payload->find("taskGroup")->as_string() + " " + payload->find("event")->as_string());
      } else if (const json::Value* status = payload->find("event")->find("status")) {
        seen.push_back(std::to_string(payload->find("id")->as_u64()) + " " + status->as_string());
      }
    }
  }

  test::HostDriver& host_;
  std::map<std::string, std::vector<std::string>> seen_;
};

TEST(TaskCommandsHostTest, EveryTaskCommandAnswersThroughTheRunningLauncher) {
  TestServer server;
  // Each download gets its first 64 KiB and then waits: the tasks stay in progress.
  server.route("/stall.bin", Reply{.body = pattern_bytes(1 << 20), .stall_after = 64 * 1024});
  const std::string port = std::to_string(server.port());
  test::HostDriver::Options options;
  options.background_tasks = true;  // the monitor loop runs the downloads
  options.env = {{"OLVEX_CONNECT_TO", "127.0.0.1:" + port + ":127.0.0.1:" + port + ",::127.0.0.1:1"}};
  test::HostDriver host(options);
  const fs::path folder = fs::path(host.home().environment().at("XDG_CACHE_HOME")) / "Olvex" / "Download";

  json::Value params = json::Value::array();
  for (const char* name : {"a.bin", "b.bin"}) {
    params.as_array().push_back(json::Value::object(
        {{"taskType", "download"}, {"src", server.url("/stall.bin")}, {"dest", (folder / name).string()}}));
  }
  auto scheduled = host.call("schedule_progressive_task_group",
                             json::Value::object({{"taskGroup", "g"}, {"params", params}, {"withTimestamp", false}}));
  ASSERT_TRUE(scheduled.ok) << json::to_compact_string(scheduled.value) << host.err_text();
  const json::Value& descs = *scheduled.value.find("taskDescs");
  ASSERT_EQ(descs.as_array().size(), 2u);
  const std::uint64_t a = descs.as_array()[0].find("taskId")->as_u64();
  const std::uint64_t b = descs.as_array()[1].find("taskId")->as_u64();
  TaskEvents events(host);
  ASSERT_TRUE(events.task(a, "Started")) << host.err_text();
  ASSERT_TRUE(events.task(b, "Started")) << host.err_text();

  auto id_args = [](std::uint64_t id) { return json::Value::object({{"taskId", id}}); };
  const json::Value group_args = json::Value::object({{"taskGroup", "g"}});

  ASSERT_TRUE(host.call("stop_progressive_task", id_args(a)).ok);
  EXPECT_TRUE(events.task(a, "Stopped"));
  ASSERT_TRUE(host.call("resume_progressive_task", id_args(a)).ok);
  EXPECT_TRUE(events.task(a, "Started"));

  ASSERT_TRUE(host.call("stop_progressive_task_group", group_args).ok);
  EXPECT_TRUE(events.group("g", "Stopped"));
  auto listed = host.call("retrieve_progressive_task_list");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.as_array().size(), 1u);
  EXPECT_EQ(listed.value.as_array()[0].find("status")->as_string(), "Stopped");
  ASSERT_TRUE(host.call("resume_progressive_task_group", group_args).ok);
  EXPECT_TRUE(events.group("g", "Started"));

  ASSERT_TRUE(host.call("cancel_progressive_task", id_args(b)).ok);
  EXPECT_TRUE(events.task(b, "Cancelled"));
  ASSERT_TRUE(host.call("cancel_progressive_task_group", group_args).ok);
  EXPECT_TRUE(events.group("g", "Cancelled"));
  ASSERT_TRUE(host.call("delete_progressive_task_group", group_args).ok);
  listed = host.call("retrieve_progressive_task_list");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(json::to_compact_string(listed.value), "[]");
  EXPECT_FALSE(fs::exists(folder / "a.bin"));
  EXPECT_FALSE(fs::exists(folder / "b.bin"));

  auto created = host.call("create_transient_task",
                           *json::parse(R"({"desc":{"task_type":"t","task_group":"ui","state":"waiting"}})"));
  ASSERT_TRUE(created.ok) << json::to_compact_string(created.value);
  auto announced = host.wait_event("ui");
  ASSERT_TRUE(announced);
  const std::uint64_t t = announced->find("payload")->find("id")->as_u64();
  ASSERT_TRUE(host.call("set_transient_task_state", json::Value::object({{"taskId", t}, {"state", "50%"}})).ok);
  auto changed = host.wait_event("ui");
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->find("payload")->find("state")->as_string(), "50%");
  auto got = host.call("get_transient_task", id_args(t));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(json::to_compact_string(got.value),
            R"({"task_id":)" + std::to_string(t) + R"(,"task_group":"ui","task_type":"t","state":"50%"})");
  ASSERT_TRUE(host.call("cancel_transient_task", id_args(t)).ok);
  got = host.call("get_transient_task", id_args(t));
  ASSERT_TRUE(got.ok);
  EXPECT_TRUE(got.value.is_null());

  auto refused = host.call("stop_progressive_task", json::Value::object({{"taskId", -1}}));
  EXPECT_FALSE(refused.ok);

  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::tasks
