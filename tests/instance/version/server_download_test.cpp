// The server jar download: what is planned from a version's JSON, and the group it is
// scheduled in.

#include <gtest/gtest.h>

#include <mutex>

#include "instance/version/server_download.hpp"
#include "network_test_support.hpp"
#include "support/test_data.hpp"
#include "tasks/task_test_support.hpp"
#include "tasks/task_monitor.hpp"
#include "utils/codec/api.hpp"

namespace olvex::instance::version {
namespace {

using test::http::json_reply;
using test::http::status_reply;

// The version's JSON comes from the loopback server, and `plan` only works out the download. The
// jar's address is read from that JSON, so tests can check it without fetching the jar.
class ServerDownloadTest : public ::testing::Test {
 protected:
  GameClientResourceInfo resource(const std::string& path) {
    return GameClientResourceInfo{"1.20.1", "release", "2023-06-12T13:25:51+00:00", sources.official.url(path)};
  }
  utils::Result<tasks::net::DownloadParam, utils::OlvexError> plan(const std::string& path) {
    return rt.run(plan_game_server_download(rt.client(), resource(path), dir.path() / "server.jar"));
  }

  // `rt` is declared last and therefore destroyed first, while the servers its client talks to are
  // still there.
  testing::TempDir dir;
  testing::LoopbackSources sources;
  testing::RuntimeWithClient rt;
};

TEST_F(ServerDownloadTest, PlansTheServerEntryOfTheVersion) {
  sources.official.route("/v1/packages/x/1.20.1.json", json_reply(test::read_data_file("mojang/versions/1.20.1.json")));
  auto param = plan("/v1/packages/x/1.20.1.json");
  ASSERT_TRUE(param) << param.error().message;
  // Address and hash are taken from the fixture as they stand. The host is not swapped for a
  // loopback one, and no mirror is added as a fallback.
  EXPECT_EQ(param->src.text(), "https://piston-data.mojang.com/v1/objects/84194a2f286ef7c14ed7ce0090dba59902951553/server.jar");
  EXPECT_EQ(param->sha1, "84194a2f286ef7c14ed7ce0090dba59902951553");
  EXPECT_EQ(param->dest, dir.path() / "server.jar");
  EXPECT_TRUE(param->transfer_options.fallback_sources.empty());
  EXPECT_EQ(param->transfer_options.retry_policy, tasks::net::DownloadRetryPolicy::standard());
  // The single request is the one for the JSON; planning does not touch the jar.
  EXPECT_EQ(sources.official.requests().size(), 1u);
}

// Everything that goes wrong after the server has answered is a "PARSE_ERROR": a missing server
// entry, a URL that does not parse, broken JSON, and even a 404, unlike the manifest fetch, which
// passes over a refusing source. "NETWORK_ERROR" is left for a host that can't be reached.
TEST_F(ServerDownloadTest, Failures) {
  sources.official.route("/client-only.json",
                         json_reply(R"({"id":"1.20.1","downloads":{"client":{"sha1":"s","size":1,"url":"https://x/c.jar"}}})"));
  sources.official.route("/no-downloads.json", json_reply(R"({"id":"1.20.1"})"));
  sources.official.route("/bad-url.json", json_reply(R"({"downloads":{"server":{"sha1":"s","size":1,"url":"not a url"}}})"));
  sources.official.route("/error-page.json", status_reply(404, {}, "Not Found"));
  sources.official.route("/broken.json", json_reply(R"({"downloads":{"server":[]}} x)"));
  for (const char* path : {"/client-only.json", "/no-downloads.json", "/bad-url.json", "/error-page.json", "/broken.json"}) {
    EXPECT_EQ(plan(path).error().message, "PARSE_ERROR") << path;
  }
  GameClientResourceInfo unreachable = resource("/x.json");
  // Nothing listens on this port, so the request fails before there is any answer to parse.
  unreachable.url = "http://127.0.0.1:1/x.json";
  EXPECT_EQ(rt.run(plan_game_server_download(rt.client(), unreachable, dir.path() / "s.jar")).error().message,
            "NETWORK_ERROR");
}

TEST_F(ServerDownloadTest, EachCallSchedulesAGroupOfItsOwn) {
  sources.official.route("/1.20.1.json", json_reply(test::read_data_file("mojang/versions/1.20.1.json")));
  auto host = std::make_shared<tasks::test::FakeHost>(dir.path() / "cache");
  auto runner = std::make_shared<tasks::test::IdleRunner>();
  tasks::TaskMonitor monitor(host, runner, rt.runtime());
  const std::string dest = (dir.path() / "server.jar").string();
  for (int i = 0; i < 2; ++i) {
    // Moves the fake clock on by a millisecond before each call, so the two calls do not share a
    // time.
    ++host->now_ms;
    auto done = rt.run(download_game_server(monitor, rt.client(), resource("/1.20.1.json"), dest));
    ASSERT_TRUE(done) << done.error().message;
  }
  std::vector<std::string> names;
  {
    // The names are copied under the lock, which is released at the end of the block before the
    // checks run.
    std::shared_lock lock(monitor.groups->mutex);
    for (const auto& [name, group] : monitor.groups->groups) names.push_back(name);
  }
  ASSERT_EQ(names.size(), 2u);
  // The part after "@" sets the calls apart: same version and same destination, yet two groups.
  for (const auto& name : names) EXPECT_TRUE(name.starts_with("game-server?1.20.1@")) << name;
  EXPECT_NE(names[0], names[1]);
  const auto params = runner->params();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].dest(), dir.path() / "server.jar");
  EXPECT_EQ(params[0].src(), "https://piston-data.mojang.com/v1/objects/84194a2f286ef7c14ed7ce0090dba59902951553/server.jar");
  // The bare group name puts the id in unchanged, spaces included, and has no "@" part.
  EXPECT_EQ(game_server_group_name("3D Shareware v1.34"), "game-server?3D Shareware v1.34");

  sources.official.route("/client-only.json", json_reply(R"({"downloads":{"client":{}}})"));
  EXPECT_EQ(rt.run(download_game_server(monitor, rt.client(), resource("/client-only.json"), dest)).error().message,
            "PARSE_ERROR");
  // Still the two from the loop: a version without a server entry fails in planning, so nothing
  // reaches the runner.
  EXPECT_EQ(runner->params().size(), 2u);

  // A folder or a device where the jar would go is refused before anything is fetched.
  const auto fetched = sources.official.requests().size();
  // These refusals carry the operating system's own text and number in place of a code like
  // "PARSE_ERROR".
  const std::pair<std::string, std::string> refusals[] = {{dir.path().string(), "Is a directory (os error 21)"},
                                                          {"/dev/null", "Invalid argument (os error 22)"}};
  for (const auto& [taken, text] : refusals) {
    auto refused = rt.run(download_game_server(monitor, rt.client(), resource("/1.20.1.json"), taken));
    ASSERT_FALSE(refused) << taken;
    EXPECT_EQ(refused.error().message, text) << taken;
  }
  EXPECT_EQ(sources.official.requests().size(), fetched);
  EXPECT_EQ(runner->params().size(), 2u);
}

}  // namespace
}  // namespace olvex::instance::version
