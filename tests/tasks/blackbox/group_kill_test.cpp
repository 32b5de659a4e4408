// A kill -9 in the middle of a large group of small downloads, through the running launcher:
// no file under its final name may fail its SHA-1, and the next start takes the unfinished
// downloads back from their descriptors and completes the group.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/digest.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_server.hpp"
#include "tasks/descriptor_file.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::tasks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace test::http;

constexpr std::size_t kFiles = 4000;

std::string name_of(std::size_t i) { return "objects/" + std::to_string(i % 256) + "/" + std::to_string(i) + ".bin"; }

// Every file under its final name in the folder, checked against what was served.
std::size_t check_final_files(const fs::path& folder, const std::map<std::string, std::string>& expected) {
  std::size_t whole = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (relative.ends_with(".part") || relative.ends_with(".part.validator")) continue;
    auto it = expected.find(relative);
    if (it == expected.end()) {
      ADD_FAILURE() << "an unexpected file: " << relative;
      continue;
    }
    auto bytes = utils::read_file(entry.path());
    EXPECT_TRUE(bytes && test::sha1_hex(*bytes) == test::sha1_hex(it->second)) << relative << " fails its SHA-1";
    ++whole;
  }
  return whole;
}

std::size_t count_final_files(const fs::path& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".bin") ++n;
  }
  return n;
}

TEST(GroupKillTest, AKilledGroupLeavesOnlyWholeFilesAndTheNextStartCompletesIt) {
  // Declared before the server, whose threads read it until the server is gone.
  std::map<std::string, std::string> bodies;  // by relative destination
  for (std::size_t i = 0; i < kFiles; ++i) bodies[name_of(i)] = pattern_bytes(4096 + (i * 37) % 12288, static_cast<unsigned>(i));
  // Two answers of the first run go silent mid-body, so however slowly the launcher runs (under
  // a sanitizer, say) some downloads are surely under way when the kill comes; the second run's
  // answers never stall.
  std::atomic<bool> first_run{true};
  std::atomic<std::size_t> answered{0};
  TestServer server;
  server.route("*", [&bodies, &first_run, &answered](const RecordedRequest& request) {
    auto it = bodies.find(request.path.substr(1));
    if (it == bodies.end()) return status_reply(404);
    // Slow enough that the kill lands in the middle, in the middle of bodies too.
    Reply reply{.body = it->second, .piece_size = 2048, .piece_delay = 2ms};
    const std::size_t nth = answered.fetch_add(1);
    if (first_run.load() && (nth == kFiles / 8 || nth == kFiles / 8 + 1)) reply.stall_after = 1024;
    return reply;
  });
  const std::string port = std::to_string(server.port());
  test::HostDriver::Options options;
  options.background_tasks = true;
  options.env = {{"OLVEX_CONNECT_TO", "127.0.0.1:" + port + ":127.0.0.1:" + port}};
  test::HostDriver first(options);
  const fs::path cache = fs::path(first.home().environment().at("XDG_CACHE_HOME")) / "Olvex" / "Download";
  const fs::path folder = cache / "assets";

  json::Value params = json::Value::array();
  for (const auto& [relative, body] : bodies) {
    params.as_array().push_back(json::Value::object({{"taskType", "download"},
                                                     {"src", server.url("/" + relative)},
                                                     {"dest", "assets/" + relative},
                                                     {"sha1", test::sha1_hex(body)}}));
  }
  auto scheduled = first.call("schedule_progressive_task_group",
                              json::Value::object({{"taskGroup", "assets"}, {"params", params}, {"withTimestamp", false}}));
  ASSERT_TRUE(scheduled.ok) << json::to_compact_string(scheduled.value) << first.err_text();

  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (count_final_files(folder) < kFiles / 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  first.send_signal(SIGKILL);
  ASSERT_TRUE(first.wait_exit().has_value());
  first_run = false;
  const std::size_t whole_at_kill = check_final_files(folder, bodies);
  ASSERT_GE(whole_at_kill, kFiles / 4);
  ASSERT_LT(whole_at_kill, kFiles) << "the kill came too late to test anything";

  // What the descriptors say was still under way: the next start must finish every one.
  std::set<std::string> unfinished;
  for (const auto& entry : fs::directory_iterator(cache)) {
    if (!is_descriptor_file_name(entry.path().filename().native())) continue;
    auto desc = read_task_descriptor(entry.path());
    if (!desc) continue;  // torn by the kill: skipped by the reload too
    if (desc->status != PTaskStatus::InProgress && desc->status != PTaskStatus::Waiting) continue;
    unfinished.insert(desc->payload.download()->dest().path().generic_string().substr(std::string("assets/").size()));
  }
  ASSERT_FALSE(unfinished.empty());

  // The same home as the first run; the routing stays the test's.
  for (const auto& [name, value] : first.home().environment()) options.env.try_emplace(name, value);
  test::HostDriver second(options);
  bool completed = false;
  while (auto event = second.wait_event("task:group-update", 120s)) {
    const json::Value* payload = event->find("payload");
    if (payload->find("taskGroup")->as_string() == "assets" && payload->find("event")->as_string() == "Completed") {
      completed = true;
      break;
    }
  }
  ASSERT_TRUE(completed) << second.err_text();
  check_final_files(folder, bodies);
  for (const std::string& relative : unfinished) {
    auto bytes = utils::read_file(folder / relative);
    if (!bytes) {
      std::string why;
      for (const auto& entry : fs::directory_iterator(cache)) {
        if (!is_descriptor_file_name(entry.path().filename().native())) continue;
        auto text = utils::read_file(entry.path());
        if (text && text->find(relative) != std::string::npos) why += entry.path().filename().string() + ": " + *text + "\n";
      }
      for (const auto& line : second.lines()) {
        if (line.find("Failed") != std::string::npos) why += line + "\n";
      }
      ADD_FAILURE() << relative << " was not resumed\n" << why << second.lines().size();
      break;
    }
    EXPECT_EQ(test::sha1_hex(*bytes), test::sha1_hex(bodies.at(relative))) << relative;
  }
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::tasks
