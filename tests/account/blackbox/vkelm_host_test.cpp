// The platform client through the launcher itself: both commands through `olvex invoke`
// against a TLS fake of the platform, the session's expiry through `olvex host` (one event),
// the expired session after a restart (no traffic), and no token in any file or output.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "account/account_info.hpp"
#include "account/platform_settings.hpp"
#include "support/eventually.hpp"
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
    // Anything but the platform goes nowhere (the region probe of sign-in and sign-out too).
    env_ = {{"OLVEX_CONNECT_TO", platform_host() + ":443:127.0.0.1:" + std::to_string(server_.port()) + ",::127.0.0.1:1"},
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

test::HostDriver::Options host_options(const test::TempHome& home, const std::map<std::string, std::string>& env,
                                       bool background) {
  test::HostDriver::Options options;
  options.env = env;
  options.background_tasks = background;
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    options.env[name] = home.environment().at(name);
  }
  return options;
}

TEST_F(VkelmHostTest, TheSevenCommandsAnswerThroughHost) {
  test::TempHome home;
  server_.route("/oauth/token", json_reply(R"({"access_token":"secret-access-1","refresh_token":"secret-refresh-1"})"));
  server_.route("*", [](const RecordedRequest& r) {
    const std::string prefix = "/skinapi/sessionserver/session/minecraft/profile/";
    if (!r.path.starts_with(prefix)) return status_reply(404);
    return json_reply(R"({"id":")" + r.path.substr(prefix.size()) + R"(","name":"Kelm","properties":[]})");
  });
  server_.route("/api/launcher/checkin", json_reply(R"({"message":"ok","experience_gained":10})"));
  server_.route("/api/launcher/messages/friends", json_reply(R"({"sent":true})"));
  server_.route("/api/community/launcher/presence", json_reply("{}"));
  server_.route("/api/launcher/messages/events", [] {
    test::http::Reply r = json_reply("data: {\"type\":\"friend_message\",\"message\":{\"from\":2}}\n\n");
    r.headers = {{"Content-Type", "text/event-stream"}};
    return r;
  }());
  std::string outputs;
  {
    test::HostDriver host(host_options(home, env_, false));
    EXPECT_EQ(host.call("retrieve_vkelm_account").value, json::Value());
    const json::Value info = json::Value::object({{"deviceCode", "DC"}, {"userCode", "AB"}, {"verificationUri", "https://v"},
                                                  {"interval", 1}, {"expiresIn", 60}});
    auto login = host.call("login_vkelm_account", json::Value::object({{"authInfo", info}}));
    ASSERT_TRUE(login.ok) << json::to_compact_string(login.value);
    EXPECT_EQ(*login.value.find("subject"), json::Value("7"));
    EXPECT_TRUE(host.wait_event("olvex:friend-message")) << "the sign-in starts the stream";
    EXPECT_EQ(host.call("retrieve_vkelm_account").value, login.value);
    auto sync = host.call("sync_vkelm_account");
    EXPECT_TRUE(sync.ok) << json::to_compact_string(sync.value);
    auto checkin = host.call("checkin_vkelm_account");
    ASSERT_TRUE(checkin.ok) << json::to_compact_string(checkin.value);
    EXPECT_EQ(*checkin.value.find("experienceGained"), json::Value(10));
    EXPECT_TRUE(host.call("start_vkelm_friend_message_stream").value.is_null());
    auto sent = host.call("send_vkelm_friend_message", json::Value::object({{"friendId", 2}, {"content", "hi"}}));
    EXPECT_EQ(json::to_compact_string(sent.value), R"({"sent":true})");
    EXPECT_TRUE(host.call("logout_vkelm_account").ok);
    EXPECT_EQ(host.call("retrieve_vkelm_account").value, json::Value());
    // End of input ends the launcher while the stream task is still about.
    host.close_input();
    EXPECT_EQ(host.wait_exit(std::chrono::seconds(10)), 0);
    for (const std::string& line : host.lines()) outputs += line + "\n";
    outputs += host.err_text();
  }
  EXPECT_GE(server_.request_count("/api/launcher/messages/events"), 1u);
  bool offline_sent = false;
  for (const RecordedRequest& r : server_.requests()) {
    if (r.method == "DELETE" && r.path == "/api/community/launcher/presence") offline_sent = true;
  }
  EXPECT_TRUE(offline_sent) << "the sign-out reports the installation offline";
  expect_no_token_anywhere(home, outputs);
}

TEST_F(VkelmHostTest, TheExitWaitsAtMostTwoSecondsForASilentPlatform) {
  test::TempHome home;
  write_signed_in_store(home);
  test::http::Reply silent = json_reply("{}");
  silent.head_delay = std::chrono::seconds(30);
  server_.route("/api/community/launcher/presence", silent);
  test::HostDriver host(host_options(home, env_, true));
  // The heartbeat's first report is out (and hangs); then the launcher is asked to end.
  ASSERT_TRUE(test::eventually([&] { return server_.request_count("/api/community/launcher/presence") >= 1; },
                               std::chrono::seconds(20)));
  const auto asked = std::chrono::steady_clock::now();
  host.close_input();
  const auto code = host.wait_exit(std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(code);
  EXPECT_LT(took, std::chrono::milliseconds(4000)) << "2 s for the report, the rest for the steps before it";
  bool offline_sent = false;
  for (const RecordedRequest& r : server_.requests()) {
    if (r.method == "DELETE" && r.target.starts_with("/api/community/launcher/presence?client_id=")) offline_sent = true;
  }
  EXPECT_TRUE(offline_sent);
}

TEST_F(VkelmHostTest, AnInvokeReportsNoPresenceAtExit) {
  test::TempHome home;
  write_signed_in_store(home);
  auto account = test::run_launcher({"invoke", "retrieve_vkelm_account"}, home, env_);
  ASSERT_EQ(account.exit_code, 0) << account.err;
  EXPECT_EQ(server_.request_count("/api/community/launcher/presence"), 0u) << "no heartbeat ran, so nothing to end";
}

}  // namespace
}  // namespace olvex::account
