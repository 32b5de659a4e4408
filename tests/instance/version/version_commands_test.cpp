// The three commands as the dispatcher calls them: arguments from a page payload, managed
// state from the application, answers as the pages get them, against loopback sources.

#include <gtest/gtest.h>

#include "instance/version/version_commands.hpp"
#include "network_test_support.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/test_data.hpp"
#include "tasks/task_test_support.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/atomic_file.hpp"

namespace olvex::instance::version {
namespace {

using test::http::json_reply;

class VersionCommandsTest : public ::testing::Test {
 protected:
  VersionCommandsTest() : app_(shell_.build()) {
    register_game_version_commands(registry_);
    auto app = app_.handle();
    app.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), {}).value());
    app.managed().emplace<launcher_config::ManagedLauncherConfig>();
    app.state<launcher_config::ManagedLauncherConfig>().lock().value()->download.source.strategy = "official";
    auto host = std::make_shared<tasks::test::FakeHost>(shell_.home.path() / "dl-cache");
    host->now_ms = 1'700'000'000'000;
    app.managed().emplace<tasks::TaskMonitor>(host,
                                              std::make_shared<tasks::test::IdleRunner>(), *shell_.runtime);
    sources_.official.route("/mc/game/version_manifest.json", json_reply(manifest()));
    sources_.official.route("/1.20.1.json", json_reply(test::read_data_file("mojang/versions/1.20.1.json")));
  }

  std::string manifest() const {
    return R"({"latest":{"release":"1.20.1","snapshot":"1.20.1"},"versions":[)"
           R"({"id":"1.20.1","type":"release","url":")" + sources_.official.url("/1.20.1.json") +
           R"(","time":"t","releaseTime":"2023-06-12T13:25:51+00:00"},)"
           R"({"id":"23w13a_or_b","type":"snapshot","url":"u","time":"t","releaseTime":"2023-04-01T12:00:00+00:00"}]})";
  }

  // The answer the page would get.
  shell::CommandOutcome call(const std::string& name, std::vector<std::string> keys, json::Value payload) {
    shell::Invocation invocation = shell::make_invocation(name, std::move(payload));
    const shell::CommandRegistration* entry = registry_.find(name);
    EXPECT_NE(entry, nullptr);
    EXPECT_TRUE(entry->run_async) << name << " is spawned";
    shell::CommandContext ctx{app_.handle(), name, invocation.window_label, invocation.access};
    shell::ArgumentSource source{&invocation, &keys, &ctx};
    auto joined = shell_.runtime->spawn(entry->run_async(ctx, source)).wait();
    EXPECT_TRUE(joined);
    return std::move(joined).value();
  }

  testing::LoopbackSources sources_;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
};

TEST_F(VersionCommandsTest, SignaturesFitTheCommandTable) {
  EXPECT_TRUE(registry_.find("fetch_game_version_list")->signature.empty());
  EXPECT_EQ(registry_.find("fetch_game_version_specific")->signature, std::vector<std::string>{"string"});
  EXPECT_EQ(registry_.find("download_game_server")->signature,
            (std::vector<std::string>{"GameClientResourceInfo", "string"}));
}

TEST_F(VersionCommandsTest, ListAndLookUp) {
  auto list = call("fetch_game_version_list", {}, json::Value::object());
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_compact_string(*list),
            R"([{"id":"1.20.1","gameType":"release","releaseTime":"2023-06-12T13:25:51+00:00","url":")" +
                sources_.official.url("/1.20.1.json") +
                R"("},{"id":"23w13a_or_b","gameType":"april_fools","releaseTime":"2023-04-01T12:00:00+00:00","url":"u"}])");
  // The cache went to the XDG cache folder, where game version ordering reads it.
  const auto cache = app_.handle().paths().app_cache_dir().value() / "game_versions.txt";
  EXPECT_EQ(cache, shell_.home.path() / ".cache" / "Olvex" / "game_versions.txt");
  EXPECT_EQ(utils::read_file(cache).value(), "23w13a_or_b\n1.20.1");
  EXPECT_EQ(read_game_versions_cache(app_.handle().paths()), (std::vector<std::string>{"23w13a_or_b", "1.20.1"}));

  auto one = call("fetch_game_version_specific", {"gameVersion"}, json::Value::object({{"gameVersion", "23w13a_or_b"}}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->find("gameType")->as_string(), "april_fools");
  auto missing = call("fetch_game_version_specific", {"gameVersion"}, json::Value::object({{"gameVersion", "1.20.2"}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), json::Value("CLIENT_VERSION_NOT_FOUND"));
  auto no_argument = call("fetch_game_version_specific", {"gameVersion"}, json::Value::object());
  ASSERT_FALSE(no_argument);
  EXPECT_NE(no_argument.error().as_string().find("gameVersion"), std::string::npos);
}

TEST_F(VersionCommandsTest, ServerDownloadIsScheduled) {
  const json::Value info = json::Value::object({{"id", "1.20.1"},
                                                {"gameType", "release"},
                                                {"releaseTime", "2023-06-12T13:25:51+00:00"},
                                                {"url", sources_.official.url("/1.20.1.json")}});
  const std::string dest = (shell_.home.path() / "server.jar").string();
  auto scheduled = call("download_game_server", {"resourceInfo", "dest"},
                        json::Value::object({{"resourceInfo", info}, {"dest", dest}}));
  ASSERT_TRUE(scheduled) << json::to_compact_string(scheduled.error());
  EXPECT_TRUE(scheduled->is_null());
  auto& monitor = app_.handle().state<tasks::TaskMonitor>();
  {
    std::shared_lock lock(monitor.groups->mutex);
    ASSERT_EQ(monitor.groups->groups.size(), 1u);
    EXPECT_EQ(monitor.groups->groups.begin()->first, "game-server?1.20.1@1700000000000");
  }

  json::Value extra = info;
  extra.as_object().insert_or_assign("sha1", json::Value("x"));
  auto refused = call("download_game_server", {"resourceInfo", "dest"},
                      json::Value::object({{"resourceInfo", extra}, {"dest", dest}}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().as_string().find("unknown field `sha1`"), std::string::npos) << refused.error().as_string();
}

}  // namespace
}  // namespace olvex::instance::version
