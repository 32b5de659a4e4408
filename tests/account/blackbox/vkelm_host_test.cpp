// The platform client through the launcher itself: both commands through `olvex invoke`
// against a TLS fake of the platform, the session's expiry through `olvex host` (one event),
// the expired session after a restart (no traffic), and no token in any file or output.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "account/account_info.hpp"
#include "account/platform_settings.hpp"
#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "utils/codec/api.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::status_reply;

fs::path data_folder(const test::TempHome& home) { return fs::path(home.environment().at("XDG_DATA_HOME")) / "Olvex"; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A signed-in member as an older launcher would have written it: tokens in plain form.
void write_signed_in_store(const test::TempHome& home) {
  AccountInfo store = AccountInfo::default_store();
  PlayerInfo player;
  player.id = "Kelm:3RDPARTY:0f8fad5b-d9cb-469f-a165-70867728950e";
  player.name = "Kelm";
  player.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  player.player_type = PlayerType::ThirdParty;
  player.auth_server_url = builtin_server_root();
  player.access_token = "secret-access-1";
  player.refresh_token = "secret-refresh-1";
  store.players.push_back(player);
  VkelmAccount account;
  account.subject = "7";
  account.username = "Member";
  account.player_id = player.id;
  store.vkelm_account = account;
  store.vkelm_session = VkelmSession{"secret-access-1", std::string("secret-refresh-1")};
  fs::create_directories(data_folder(home));
  std::ofstream(data_folder(home) / "olvex.account.json", std::ios::binary) << codec::encode_pretty(store).value();
}

class VkelmHostTest : public ::testing::Test {
 protected:
  VkelmHostTest() : server_(options()) {
    ca_.write_certificate(ca_file_.root() / "ca.pem");
    env_ = {{"OLVEX_CONNECT_TO", platform_host() + ":443:127.0.0.1:" + std::to_string(server_.port())},
            {"OLVEX_CA_FILE", (ca_file_.root() / "ca.pem").string()}};
    server_.route("/.well-known/openid-configuration",
                  json_reply(R"({"device_authorization_endpoint":"https://)" + platform_host() +
                             R"(/oauth/device","token_endpoint":"https://)" + platform_host() +
                             R"(/oauth/token","jwks_uri":"https://)" + platform_host() + R"(/oauth/jwks"})"));
    server_.route("/oauth/token", json_reply(R"({"error":"invalid_grant"})", 400));
    server_.route("/api/launcher/account", json_reply(R"({"id":7,"username":"member","avatar_url":"/a.png"})"));
    server_.route("/oauth/userinfo", json_reply(R"({"group":"member"})"));
    server_.route("/oauth/profiles", json_reply(R"([{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Kelm"}])"));
    server_.route("/api/community/launcher/friends",
                  json_reply(R"([{"friendship_id":1,"id":2,"username":"a","display_name":"A","avatar_url":"/x.png","online":true}])"));
  }
  test::http::TestServer::Options options() {
    test::http::TestServer::Options o;
    o.ca = &ca_;
    o.names = {platform_host()};
    return o;
  }
  // No file of the home, no output, holds a token in plain form.
  void expect_no_token_anywhere(const test::TempHome& home, const std::string& outputs) {
    for (const char* token : {"secret-access-1", "secret-refresh-1"}) {
      EXPECT_EQ(outputs.find(token), std::string::npos) << token;
      for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_all(entry.path()).find(token), std::string::npos) << entry.path() << " holds " << token;
      }
    }
  }

  test::http::TestCertificateAuthority ca_;
  test::http::TestServer server_;
  test::TempHome ca_file_;
  std::map<std::string, std::string> env_;
};

TEST_F(VkelmHostTest, BothCommandsAnswerThroughInvoke) {
  test::TempHome home;
  write_signed_in_store(home);
  auto refreshed = test::run_launcher({"invoke", "refresh_vkelm_account"}, home, env_);
  ASSERT_EQ(refreshed.exit_code, 0) << refreshed.err << refreshed.out;
  auto account = json::parse(refreshed.out);
  ASSERT_TRUE(account) << refreshed.out;
  EXPECT_EQ(account->find("subject")->as_string(), "7");
  EXPECT_EQ(account->find("userGroup")->as_string(), "member");
  EXPECT_EQ(account->find("avatarUrl")->as_string(), "https://" + platform_host() + "/a.png");
  auto friends = test::run_launcher({"invoke", "retrieve_vkelm_friends"}, home, env_);
  ASSERT_EQ(friends.exit_code, 0) << friends.err;
  EXPECT_EQ(friends.out, R"([{"friendshipId":1,"id":2,"username":"a","displayName":"A","avatarUrl":"https://)" +
                             platform_host() + R"(/x.png","online":true,"instanceName":null,"lastSeenAt":null}])" + "\n");
  for (const RecordedRequest& request : server_.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer secret-access-1") << request.path;
    EXPECT_EQ(request.sni, platform_host());
  }
  expect_no_token_anywhere(home, refreshed.out + refreshed.err + friends.out + friends.err);
}

TEST_F(VkelmHostTest, TheExpiryIsAnnouncedOnceAndOutlivesARestart) {
  test::TempHome home;
  write_signed_in_store(home);
  server_.route("/api/community/launcher/friends", status_reply(401));
  std::string outputs;
  {
    // The host keeps its data and configuration in the test's home, written beforehand.
    test::HostDriver::Options options;
    options.env = env_;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      options.env[name] = home.environment().at(name);
    }
    test::HostDriver host(options);
    auto first = host.call("retrieve_vkelm_friends");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.value, json::Value("EXPIRED"));
    auto event = host.wait_event("olvex:vkelm-session-expired");
    ASSERT_TRUE(event);
    auto again = host.call("retrieve_vkelm_friends");
    EXPECT_EQ(again.value, json::Value("EXPIRED"));
    EXPECT_FALSE(host.wait_event("olvex:vkelm-session-expired", std::chrono::milliseconds(500)))
        << "announced once";
    EXPECT_EQ(server_.request_count("/oauth/token"), 1u);
    EXPECT_EQ(server_.request_count("/api/community/launcher/friends"), 1u);
    host.close_input();
    EXPECT_EQ(host.wait_exit(), 0);
    for (const std::string& line : host.lines()) outputs += line + "\n";
    outputs += host.err_text();
  }
  server_.clear_requests();
  auto restarted = test::run_launcher({"invoke", "retrieve_vkelm_friends"}, home, env_);
  EXPECT_EQ(restarted.exit_code, 1);
  EXPECT_EQ(restarted.out, "\"EXPIRED\"\n");
  EXPECT_TRUE(server_.requests().empty()) << "no traffic once expired";
  outputs += restarted.out + restarted.err;
  expect_no_token_anywhere(home, outputs);
}

}  // namespace
}  // namespace olvex::account
