// The whole launch road through the running launcher, with the fake game as the version's
// main class and an offline player: Java selection, the player step (first without the
// injector agent, then with it served by a loopback fake), launch_game, the game's output as
// events and game log, and the ends of a run: normal, without readiness, readiness then exit 1,
// and a cancel that takes the game's child with it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/digest.hpp"
#include "support/eventually.hpp"
#include "support/fake_game.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using test::http::TestCertificateAuthority;
using test::http::TestServer;

constexpr const char* kInstanceUuid = "5d2f3e4a-6b7c-4d8e-9fa0-1b2c3d4e5f60";
constexpr const char* kVersion = "fake-1.0";
constexpr const char* kPlayerUuid = "8667ba71-b85a-4004-af54-457a9734eed7";

void put_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(utils::write_file_atomically(path, bytes));
}

std::string version_json() {
  return json::to_compact_string(json::Value::object({
      {"id", kVersion},
      {"type", "release"},
      {"mainClass", test::kFakeGameMainClass},
      {"minecraftArguments",
       "--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
       "--version ${version_name} --gameDir ${game_directory}"},
      {"libraries", json::Value::array({})},
      {"javaVersion", json::Value::object({{"component", "java-runtime-gamma"}, {"majorVersion", 17}})},
  }));
}

// The injector's release host: the metadata and the agent jar, as the launcher fetches them.
struct InjectorFake {
  TestCertificateAuthority ca;
  TestServer server{TestServer::Options{"127.0.0.1", 0, &ca, {"authlib-injector.yushi.moe"}}};

  InjectorFake() {
    const std::string jar = *utils::read_file(test::fake_injector_jar());
    const std::string latest = json::to_compact_string(json::Value::object({
        {"version", test::kFakeInjectorVersion},
        {"download_url", "https://authlib-injector.yushi.moe/artifact/fake/authlib-injector.jar"},
        {"checksums", json::Value::object({{"sha256", test::sha256_hex(jar)}})},
    }));
    server.route("/artifact/latest.json", test::http::static_file(latest));
    server.route("/artifact/fake/authlib-injector.jar", test::http::static_file(jar));
  }
};

struct Installed {
  test::TempDir dir;
  fs::path games;
  fs::path version_dir;
  fs::path data;

  Installed() {
    games = dir.path() / "games";
    version_dir = games / "versions" / kVersion;
    put_file(version_dir / (std::string(kVersion) + ".json"), version_json());
    fs::copy_file(test::fake_game_jar(), version_dir / (std::string(kVersion) + ".jar"));
    put_file(version_dir / "olvexcfg.json",
             R"({"id":")" + std::string(kInstanceUuid) + R"(","name":")" + kVersion + R"(","version":")" + kVersion +
                 R"(","versionPath":")" + version_dir.string() +
                 R"(","modLoader":{"status":"Installed","loaderType":"Unknown","version":"","branch":null}})");
    const fs::path java = test::test_java_executable();
    data = dir.path() / "data";
    put_file(data / "Olvex" / "olvex.conf.json",
             R"({"localGameDirectories":[{"name":"games","dir":")" + games.string() + R"("}],"extraJavaPaths":[")" +
                 java.string() + R"("],"download":{"source":{"strategy":"official"}},)" +
                 R"("globalGameConfig":{"versionIsolation":true,"displayGameLog":true,)" +
                 R"("gameJava":{"auto":false,"execPath":")" + java.string() + R"("},)" +
                 R"("performance":{"autoMemAllocation":false,"maxMemAllocation":256,"processPriority":"belowNormal"}}})");
  }
};

std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

class LaunchGameHostTest : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> env = {}) {
    test::HostDriver::Options options;
    options.background_tasks = true;
    options.env = std::move(env);
    options.env["XDG_DATA_HOME"] = setup_.data.string();
    host_ = std::make_unique<test::HostDriver>(options);
    auto player = host_->call("add_player_offline",
                              json::Value::object({{"username", "Steve"}, {"uuid", kPlayerUuid}}));
    ASSERT_TRUE(player.ok) << json::to_compact_string(player.value) << host_->err_text();
  }

  void set_game_config(const std::string& key, const std::string& value_json) {
    auto answer = host_->call("update_launcher_config",
                              json::Value::object({{"keyPath", "global_game_config." + key}, {"value", value_json}}));
    ASSERT_TRUE(answer.ok) << json::to_compact_string(answer.value);
  }

  // Java selection and the player step; answers the new launching id.
  std::uint64_t prepare() {
    const std::uint64_t before = now_seconds();
    test::HostDriver::Answer chosen;
    EXPECT_TRUE(test::eventually(
        [&] {
          chosen = host_->call("select_suitable_jre", json::Value::object({{"instanceId", kInstanceUuid}}));
          return chosen.ok || chosen.value != json::Value("INSTANCE_NOT_FOUND_BY_ID");
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(chosen.ok) << json::to_compact_string(chosen.value) << host_->err_text();
    std::uint64_t id = 0;
    for (std::uint64_t candidate = before; candidate <= now_seconds() + 60 && id == 0; ++candidate) {
      if (known_.contains(candidate)) continue;
      if (host_->call("retrieve_game_launching_state", json::Value::object({{"launchingId", candidate}})).ok) {
        id = candidate;
      }
    }
    EXPECT_NE(id, 0u) << "no new launching state";
    known_.insert(id);
    auto player = host_->call("validate_selected_player", json::Value::object(), std::chrono::seconds(60));
    EXPECT_TRUE(player.ok) << json::to_compact_string(player.value) << host_->err_text();
    EXPECT_EQ(player.value, json::Value(true));
    return id;
  }

  test::HostDriver::Answer launch() {
    return host_->call("launch_game", json::Value::object(), std::chrono::seconds(150));
  }

  std::optional<json::Value> state(std::uint64_t id) {
    auto answer = host_->call("retrieve_game_launching_state", json::Value::object({{"launchingId", id}}));
    if (!answer.ok) return std::nullopt;
    return answer.value;
  }

  fs::path game_log(std::uint64_t id) const {
    return fs::path(host_->home().environment().at("XDG_STATE_HOME")) / "Olvex" / "logs" / "game" /
           ("game_log_" + std::to_string(id) + ".log");
  }

  std::vector<std::string> log_lines(std::uint64_t id) const {
    std::vector<std::string> lines;
    std::ifstream in(game_log(id));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The output events of one launch, in order.
  std::vector<std::string> output_events(std::uint64_t id) const {
    std::vector<std::string> lines;
    for (const std::string& text : host_->lines()) {
      auto line = json::parse(text);
      if (!line || !line->is_object()) continue;
      const json::Value* event = line->find("event");
      if (event == nullptr || *event != json::Value("launch:game-process-output")) continue;
      EXPECT_EQ(*line->find("target"), json::Value("game_log_" + std::to_string(id)));
      if (*line->find("target") == json::Value("game_log_" + std::to_string(id))) {
        lines.push_back(line->find("payload")->as_string());
      }
    }
    return lines;
  }

  // The game ended and its watcher finished: the log has its last line and the state is settled.
  bool ended(std::uint64_t id, const std::string& last_line) {
    return test::eventually(
        [&] {
          auto lines = log_lines(id);
          return !lines.empty() && lines.back() == last_line;
        },
        std::chrono::seconds(30));
  }

  void control(const std::map<std::string, std::string>& values) {
    test::write_fake_game_control(setup_.version_dir, values);
  }

  Installed setup_;
  std::unique_ptr<test::HostDriver> host_;
  std::set<std::uint64_t> known_;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ended: no such process any more, or one that has ended and waits to be reaped.
bool process_gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  return text[text.rfind(')') + 2] == 'Z';
}

TEST_F(LaunchGameHostTest, ANormalRunThenTheInjectorServedThenTheEndsOfARun) {
  start();
  control({{"sleepMs", "300"}});
  const std::uint64_t first = prepare();
  auto started = launch();
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  EXPECT_TRUE(started.value.is_null());

  // Without the injector the offline game runs as it is: no agent, its own folder, the class
  // path in the environment, the priority as a nice value.
  auto recorded = state(first);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(*recorded->find("currentStep"), json::Value(std::uint64_t{4}));
  EXPECT_TRUE(recorded->find("authServerMeta")->is_null());
  const std::string full = recorded->find("fullCommand")->as_string();
  const std::string jar = (setup_.version_dir / (std::string(kVersion) + ".jar")).string();
  EXPECT_TRUE(full.starts_with("set CLASSPATH=\"" + jar + "\" && ")) << full;
  EXPECT_NE(full.find(" --accessToken '***' "), std::string::npos) << full;
  EXPECT_NE(host_->err_text().find("[Launch Command] " + full), std::string::npos);

  ASSERT_TRUE(ended(first, "[Render thread/INFO]: Game started")) << host_->err_text();
  const auto lines = log_lines(first);
  EXPECT_TRUE(has_line(lines, "[fake] classpath=" + jar));
  EXPECT_TRUE(has_line(lines, "[fake] cwd=" + setup_.version_dir.string()));
  EXPECT_TRUE(has_line(lines, "[fake] nice=10"));
  EXPECT_TRUE(has_line(lines, "[fake] arg=--username"));
  EXPECT_TRUE(has_line(lines, "[fake] arg=Steve"));
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("[fake] jvm=-javaagent:")) << line;
  EXPECT_TRUE(test::eventually([&] { return !state(first).has_value(); }, std::chrono::seconds(20)))
      << "a normal end removes the launching state";
  // The same lines as events (the two streams may interleave differently there).
  auto events = output_events(first);
  auto sorted_lines = lines;
  std::sort(events.begin(), events.end());
  std::sort(sorted_lines.begin(), sorted_lines.end());
  EXPECT_EQ(events, sorted_lines);
}

TEST_F(LaunchGameHostTest, WithTheInjectorTheGameChecksItsSignedProfile) {
  InjectorFake injector;
  const std::string port = std::to_string(injector.server.port());
  start({{"OLVEX_CONNECT_TO", "authlib-injector.yushi.moe:443:127.0.0.1:" + port + ",::127.0.0.1:1"},
         {"OLVEX_CA_FILE", injector.ca.write_certificate(setup_.dir.path() / "ca.pem").string()}});
  control({{"checkAuth", "true"}});
  const std::uint64_t id = prepare();
  auto recorded = state(id);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(recorded->find("authServerMeta")->is_string());
  const std::string base = recorded->find("selectedPlayer")->find("authServerUrl")->as_string();
  EXPECT_TRUE(base.starts_with("http://localhost:")) << base;
  auto started = launch();
  ASSERT_TRUE(started.ok) << json::to_compact_string(started.value) << host_->err_text();
  ASSERT_TRUE(ended(id, "[Render thread/INFO]: Game started")) << host_->err_text();
  const auto lines = log_lines(id);
  EXPECT_TRUE(has_line(lines, "[injector] args=" + base)) << host_->err_text();
  EXPECT_TRUE(has_line(lines, "[fake] auth=OK"));
}

TEST_F(LaunchGameHostTest, NoMarkerOrAFailingExitKeepTheStateAndACancelEndsGameAndChild) {
  start();
  set_game_config("display_game_log", "false");

  // Exit 0 without ever being ready: abnormal, the state stays for the error window.
  control({{"ready", "false"}, {"crlf", "true"}, {"nolf", "true"}});
  const std::uint64_t unready = prepare();
  ASSERT_TRUE(launch().ok);
  ASSERT_TRUE(ended(unready, "[main/INFO]: still loading")) << host_->err_text();
  for (const std::string& line : log_lines(unready)) EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_TRUE(output_events(unready).empty()) << "displayGameLog off: no events";

  // A real game log replayed (its mixin line is the marker), then exit 1: abnormal too.
  control({{"replay", test::data_path("launch/game-log-with-crash-report-line.txt").string()}, {"exit", "1"}});
  const std::uint64_t failing = prepare();
  ASSERT_TRUE(launch().ok);
  ASSERT_TRUE(ended(failing,
                    "#@!@# Game crashed! Crash report saved to: #@!@# "
                    "C:\\Users\\user\\AppData\\Roaming\\.minecraft\\crash-reports\\crash-2021-09-20_23.17.13-client.txt"));

  // A game that holds on, with a child keeping the pipes: the cancel ends both.
  control({{"hold", "true"}, {"child", "true"}});
  const std::uint64_t held = prepare();
  ASSERT_TRUE(launch().ok);
  std::string child_pid;
  ASSERT_TRUE(test::eventually([&] {
    for (const std::string& line : log_lines(held)) {
      if (line.starts_with("[fake] child=")) child_pid = line.substr(13);
    }
    return !child_pid.empty();
  }));
  auto recorded = state(held);
  ASSERT_TRUE(recorded);
  const std::string game_pid = std::to_string(recorded->find("pid")->as_u64());
  auto cancelled = host_->call("cancel_launch_process");
  ASSERT_TRUE(cancelled.ok) << json::to_compact_string(cancelled.value);
  EXPECT_TRUE(
      test::eventually([&] { return process_gone(game_pid) && process_gone(child_pid); }, std::chrono::seconds(2)));
  EXPECT_TRUE(test::eventually([&] { return !state(held).has_value(); }, std::chrono::seconds(20)))
      << "a cancelled run leaves no state";

  auto kept = state(unready);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->find("currentStep"), json::Value(std::uint64_t{4}));
  EXPECT_TRUE(state(failing).has_value());
  // Cancelling with nothing started does nothing.
  EXPECT_TRUE(host_->call("cancel_launch_process").ok);
}

TEST_F(LaunchGameHostTest, AGameWhoseLogCannotBeMadeIsEndedAndReapedBeforeTheLaunchAnswers) {
  start();
  control({{"hold", "true"}});
  const std::uint64_t id = prepare();
  // A game log of the launch is there already: the launch stops after the game has started.
  put_file(game_log(id), "earlier\n");
  auto answer = launch();
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.is_string()) << json::to_compact_string(answer.value);
  auto recorded = state(id);
  ASSERT_TRUE(recorded) << "the state stays";
  const std::uint64_t pid = recorded->find("pid")->as_u64();
  ASSERT_NE(pid, 0u) << "the game had started";
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "reaped by the time the launch answered";
  EXPECT_EQ(log_lines(id), std::vector<std::string>{"earlier"});
  // Nothing is left for a cancel to end.
  EXPECT_TRUE(host_->call("cancel_launch_process").ok);
}

TEST_F(LaunchGameHostTest, AWrapperRunsJavaAndOneThatDoesNotSplitIsRefused) {
  start();
  set_game_config("advanced.custom_commands.wrapper_launcher", "\"env FAKE_WRAPPED=1 # a comment\"");
  control({{"sleepMs", "1500"}});
  const std::uint64_t wrapped = prepare();
  ASSERT_TRUE(launch().ok) << host_->err_text();
  auto recorded = state(wrapped);
  ASSERT_TRUE(recorded);
  const std::string full = recorded->find("fullCommand")->as_string();
  EXPECT_EQ(full.find("env"), std::string::npos) << "the wrapper is not shown: " << full;
  EXPECT_NE(full.find(" && " + test::test_java_executable().string() + " "), std::string::npos) << full;
  ASSERT_TRUE(ended(wrapped, "[Render thread/INFO]: Game started"));

  set_game_config("advanced.custom_commands.wrapper_launcher", "\"'unclosed\"");
  const std::uint64_t refused = prepare();
  auto answer = launch();
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, json::Value("Invalid command line"));
  auto kept = state(refused);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->find("currentStep"), json::Value(std::uint64_t{4}));
  EXPECT_EQ(kept->find("pid")->as_u64(), 0u);
}

}  // namespace
}  // namespace olvex::launch
