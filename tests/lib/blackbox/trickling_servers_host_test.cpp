// Servers that drip their answers through `olvex host`: a byte now and then, each well within
// the read limit, must not keep any command waiting past the clients' limit on a whole exchange,
// and the friend-message stream ends and opens again as that limit says. The launcher runs with
// its HTTP time limits divided by ten (OLVEX_HTTP_LIMIT_DIVISOR), so each case waits seconds,
// not minutes, and every command runs at once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_game_dir.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/temp_home.hpp"
#include "utils/json/value.hpp"

namespace olvex::lib {
namespace {

using namespace std::chrono_literals;
using namespace test::http;

constexpr const char* kCommunityHost = "community.kelm.example";
constexpr const char* kStatsHost = "stats.corvil.invalid";
// 10 s a read, 30 s a whole exchange, divided by ten.
constexpr const char* kDivisor = "10";
constexpr auto kWholeLimit = 3s;
// A command makes a few exchanges one after another (a renewal, a second source, a retry after
// a pause of its own); well below the 24 s the drip takes to end by itself.
constexpr auto kCommandBound = 15s;

// 240 bytes at one byte every 100 ms: 24 s for the whole answer.
Reply drip() {
  Reply reply;
  reply.body = std::string(240, ' ');
  reply.piece_size = 1;
  reply.piece_delay = 100ms;
  return reply;
}

class TricklingServersHostTest : public ::testing::Test {
 protected:
  TricklingServersHostTest() : server_(server_options()) {
    server_.route("*", drip());
    const std::filesystem::path data_home = home_.environment().at("XDG_DATA_HOME");
    game_dir_ = test::make_fixture_game_dir(home_.root() / "games");
    test::write_launcher_config(data_home, {{"Fixture", game_dir_}});
    // A signed-in community member, for the account sync and the message stream.
    std::filesystem::create_directories(data_home / "Olvex");
    std::ofstream(data_home / "Olvex" / "olvex.account.json", std::ios::binary)
        << R"({"players":[],"authServers":[{"authUrl":"https://)" << kCommunityHost
        << R"(/skinapi/","clientId":null,"metadata":null,"timestamp":0}],)"
        << R"("vkelmAccount":{"subject":"7","username":"Member","avatarUrl":"","userGroup":"admin","profiles":[]},)"
        << R"("vkelmSession":{"accessToken":"access-1","refreshToken":"refresh-1"},"isOauthProcessing":false})";
    test::HostDriver::Options options;
    options.env = home_.environment();
    options.env["OLVEX_CONNECT_TO"] = "::127.0.0.1:" + std::to_string(server_.port());
    options.env["OLVEX_CA_FILE"] = ca_.write_certificate(home_.root() / "ca.pem").string();
    options.env["OLVEX_HTTP_LIMIT_DIVISOR"] = kDivisor;
    host_ = std::make_unique<test::HostDriver>(options);
  }

  TestServer::Options server_options() {
    TestServer::Options options;
    options.ca = &ca_;
    options.names = {kCommunityHost, kStatsHost};
    return options;
  }

  test::TempHome home_;
  TestCertificateAuthority ca_;
  TestServer server_;
  std::filesystem::path game_dir_;
  std::unique_ptr<test::HostDriver> host_;
};

TEST_F(TricklingServersHostTest, EveryCommandEndsWithinTheWholeLimit) {
  const std::string feed = std::string("https://") + kCommunityHost + "/api/articles/rss";
  auto set = host_->call("update_launcher_config",
                         json::Value::object({{"keyPath", json::Value("discoverSourceEndpoints")},
                                              {"value", json::Value("[[\"" + feed + "\",true]]")}}));
  ASSERT_TRUE(set.ok) << json::to_compact_string(set.value);

  ASSERT_TRUE(host_->call("retrieve_instance_list").ok);

  const std::string origin = std::string("https://") + kCommunityHost;
  // Where the answer names the failure, it is the read of the body running out of time.
  const auto body_lapse = [&](const std::string& path) {
    return "request or response body error for url (" + origin + path + ")";
  };
  struct Case {
    std::string command;
    json::Value args;
    bool ok;
    json::Value answer;
  };
  const std::vector<Case> cases = {
      // No release could be read: no update.
      {"check_launcher_update", json::Value::object(), true,
       json::parse(R"({"version":"","fileName":"","releaseNotes":"","publishedAt":"","downloadUrl":"",)"
                   R"("fallbackDownloadUrl":""})").value()},
      {"import_launcher_config", json::Value::object({{"code", "ABCDEF"}}), false, json::Value("FETCH_ERROR")},
      {"export_launcher_config", json::Value::object(), false, json::Value("FETCH_ERROR")},
      // A source without its description keeps its address alone; a feed without posts adds none.
      {"fetch_news_sources_info", json::Value::object(), true,
       json::Value::array({json::Value::object({{"name", ""}, {"fullName", ""}, {"endpointUrl", feed}, {"iconSrc", ""}})})},
      {"fetch_news_post_summaries",
       json::Value::object({{"requests", json::Value::array({json::Value::object({{"url", feed}, {"cursor", nullptr}})})}}),
       true, json::parse(R"({"posts":[],"next":null,"cursors":{}})").value()},
      {"fetch_vkelm_server_statuses", json::Value::object(), false,
       json::Value("无法解析像素Kelm服务器列表：" + body_lapse("/api/mc-servers/statuses"))},
      {"list_campus_modpack_projects", json::Value::object(), false, json::Value(body_lapse("/api/modpacks/projects"))},
      {"fetch_campus_modpack_recommendation", json::Value::object({{"slot", "home"}}), false,
       json::Value(body_lapse("/api/modpacks/recommend/home"))},
      // Fills the listing's cache when it can; nothing to answer.
      {"prime_campus_listing", json::Value::object(), true, json::Value()},
      {"prepare_campus_modpack_publish_tree",
       json::Value::object({{"instanceId", std::string(test::kFixtureFabric.id)}, {"project", "kelm-pack"}}), false,
       json::Value(body_lapse("/api/modpacks/projects/kelm-pack/lines/1.20.1/fabric"))},
      // The profile list's body could not be read.
      {"sync_vkelm_account", json::Value::object(), false, json::Value("PARSE_ERROR")},
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> ids;
  for (const Case& c : cases) ids.push_back(host_->send(c.command, c.args));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    const auto left = kCommandBound - (std::chrono::steady_clock::now() - started);
    auto answer = host_->answer(json::Value(ids[i]), std::chrono::duration_cast<std::chrono::milliseconds>(left));
    ASSERT_TRUE(answer) << "no answer within " << kCommandBound.count() << " s";
    EXPECT_EQ(answer->ok, cases[i].ok);
    EXPECT_EQ(json::to_compact_string(answer->value), json::to_compact_string(cases[i].answer));
  }
  EXPECT_FALSE(server_.requests().empty());
}

TEST_F(TricklingServersHostTest, TheFriendMessageStreamEndsAtTheWholeLimitAndOpensAgain) {
  ASSERT_TRUE(host_->call("start_vkelm_friend_message_stream").ok);
  // One stream, its end at the whole limit, the 2 s wait after a stream, the next one.
  const auto bound = std::chrono::steady_clock::now() + kWholeLimit + 2s + 5s;
  while (server_.request_count("/api/launcher/messages/events") < 2 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(server_.request_count("/api/launcher/messages/events"), 2u);
}

}  // namespace
}  // namespace olvex::lib
