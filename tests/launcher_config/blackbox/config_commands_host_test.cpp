// The four configuration commands through the launcher itself: one-shot `olvex invoke` runs
// that share one home, and the desktop launcher's page bridge, where an update also reaches the
// connected socket as "config:partial-update".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/bridge_client.hpp"
#include "support/eventually.hpp"
#include "support/host_driver.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launcher_config {
namespace {

namespace fs = std::filesystem;

fs::path config_file(const test::TempHome& home) {
  return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex" / "olvex.conf.json";
}

json::Value parsed(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(value).value() : json::Value();
}

TEST(ConfigCommandsHostTest, OneShotInvocationsReadUpdateRestoreAndRevealTheFile) {
  test::TempHome home;
  // xdg-open is the system's; a stand-in on PATH records what it was asked to open.
  const fs::path bin = home.root() / "bin";
  const fs::path opened = home.root() / "opened.txt";
  fs::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::map<std::string, std::string> env = {{"PATH", bin.string() + ":" + std::getenv("PATH")}};
  auto invoke = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "invoke");
    return test::run_launcher(args, home, env);
  };

  auto retrieved = invoke({"retrieve_launcher_config"});
  ASSERT_EQ(retrieved.exit_code, 0) << retrieved.err;
  const json::Value first = parsed(retrieved.out);
  EXPECT_EQ(first.find("appearance")->find("theme")->find("colorMode")->as_string(), "light");
  EXPECT_EQ(first.find("basicInfo")->find("platform")->as_string(), "linux");

  auto updated = invoke({"update_launcher_config", R"({"keyPath":"appearance.theme.colorMode","value":"\"dark\""})"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_EQ(parsed(updated.out), json::Value());
  auto file = utils::read_file(config_file(home));
  ASSERT_TRUE(file);
  EXPECT_EQ(parsed(*file).find("appearance")->find("theme")->find("colorMode")->as_string(), "dark");
  retrieved = invoke({"retrieve_launcher_config"});
  ASSERT_EQ(retrieved.exit_code, 0) << retrieved.err;
  EXPECT_EQ(parsed(retrieved.out).find("appearance")->find("theme")->find("colorMode")->as_string(), "dark");

  auto refused = invoke({"update_launcher_config", R"({"keyPath":"runCount","value":"-1"})"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(parsed(refused.out), json::Value("INVALID_TYPE"));
  auto unknown = invoke({"update_launcher_config", R"({"keyPath":"noSuchSection.x","value":"1"})"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(parsed(unknown.out), json::Value("NOT_FOUND"));

  auto restored = invoke({"restore_launcher_config"});
  ASSERT_EQ(restored.exit_code, 0) << restored.err;
  const json::Value defaults = parsed(restored.out);
  EXPECT_EQ(defaults.find("appearance")->find("theme")->find("colorMode")->as_string(), "light");
  EXPECT_EQ(defaults.find("runCount")->as_u64(), parsed(*utils::read_file(config_file(home))).find("runCount")->as_u64())
      << "the run count survives a restore";

  auto revealed = invoke({"reveal_launcher_config"});
  ASSERT_EQ(revealed.exit_code, 0) << revealed.out << revealed.err;
  // The stand-in runs on its own after the answer: wait for its whole line.
  std::string asked;
  ASSERT_TRUE(test::eventually(
      [&] {
        auto text = utils::read_file(opened);
        asked = text ? *text : "";
        return asked.ends_with("\n");
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(asked, config_file(home).parent_path().string() + "\n");
}

TEST(ConfigCommandsHostTest, ThePageBridgeAnswersAndSendsTheChangeEvent) {
  test::HostDriver::Options options;
  options.command_line = std::vector<std::string>{};  // the desktop launcher
  test::HostDriver desktop(options);
  ASSERT_TRUE(desktop.wait_line("Main window, to open once in a browser: ")) << desktop.err_text();
  auto descriptor = utils::read_file(desktop.home().root() / "run" / "Olvex" / "bridge.json");
  ASSERT_TRUE(descriptor);
  const json::Value bridge = parsed(*descriptor);
  const auto port = static_cast<std::uint16_t>(bridge.find("port")->as_u64());

  shell::bridge::test::WsClient socket;
  ASSERT_EQ(socket.connect(port, "/__olvex/bridge", {{"Authorization", "Bearer " + bridge.find("secret")->as_string()}}),
            101u);
  // Messages in the order they come: answers carry the caller's id, events do not. Events of
  // the start-up's own work (the region probe updates the record too) may come in between.
  std::vector<json::Value> events;
  auto answer_to = [&](int id) -> std::optional<json::Value> {
    for (int i = 0; i < 20; ++i) {
      auto message = socket.read();
      if (!message) return std::nullopt;
      json::Value got = parsed(*message);
      const json::Value* got_id = got.find("id");
      if (got_id == nullptr) {
        events.push_back(std::move(got));
      } else if (*got_id == json::Value(id)) {
        return got;
      }
    }
    return std::nullopt;
  };
  const json::Value change = json::Value::object({{"path", "appearance.theme.colorMode"}, {"value", "\"dark\""}});
  auto announced = [&] {
    for (const json::Value& event : events) {
      const json::Value* name = event.find("event");
      const json::Value* payload = event.find("payload");
      if (name && name->is_string() && name->as_string() == "config:partial-update" && payload && *payload == change) {
        return true;
      }
    }
    return false;
  };

  socket.send(R"({"id":1,"cmd":"retrieve_launcher_config"})");
  auto answer = answer_to(1);
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->find("ok"), nullptr) << json::to_compact_string(*answer);
  EXPECT_EQ(answer->find("ok")->find("basicInfo")->find("platform")->as_string(), "linux");
  EXPECT_FALSE(announced());

  socket.send(R"({"id":2,"cmd":"update_launcher_config","args":{"keyPath":"appearance.theme.colorMode","value":"\"dark\""}})");
  answer = answer_to(2);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("ok"), nullptr) << json::to_compact_string(*answer);
  for (int i = 0; i < 20 && !announced(); ++i) {
    auto message = socket.read();
    if (!message) break;
    events.push_back(parsed(*message));
  }
  EXPECT_TRUE(announced());

  desktop.send_signal(SIGTERM);
  EXPECT_EQ(desktop.wait_exit(), 0);
}

}  // namespace
}  // namespace olvex::launcher_config
