// Sign-in, the stored account, sign-out, sync and check-in through their commands, against the
// TLS fake of the platform: the device-code form, what a sign-in stores and selects, that a
// failed or cancelled sign-in changes nothing, what a sign-out removes, and that a sync or a
// check-in never undoes a sign-out that came while it waited.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <memory>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "account/account_state.hpp"
#include "account/cancel_oauth.hpp"
#include "account/commands/vkelm_commands.hpp"
#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_stream.hpp"
#include "account/account_test_fixture.hpp"
#include "account/account_test_support.hpp"
#include "account/platform_settings.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/command_registry.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/codec/api.hpp"
#include "support/test_data.hpp"
#include "support/http/query_pairs.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;
using testing::VkelmFixture;

constexpr const char* kNewUuid = "11111111222233334444555555555555";
constexpr const char* kOtherUuid = "66666666777788889999000000000000";

class VkelmLoginTest : public VkelmFixture {
 protected:
  VkelmLoginTest() {
    commands::register_vkelm_commands(registry_);
    // Profiles without textures get the preset skins.
    for (const char* name : {"steve", "alex"}) {
      const std::string file = std::string(name) + ".png";
      account::testing::write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                                   test::read_data_file("../../assets/skins/" + file));
    }
    server_.route("/oauth/token", json_reply(R"({"access_token":"at-new","refresh_token":"rt-new"})"));
    // The member's two profiles, the second chosen at the platform.
    server_.route("/oauth/profiles", json_reply(std::string(R"({"profiles":[{"id":")") + kOtherUuid +
                                                R"(","name":"Other"},{"id":")" + kNewUuid +
                                                R"(","name":"Chosen","selected":true}]})"));
    server_.route("*", [](const RecordedRequest& r) {
      if (r.path.starts_with("/skinapi/sessionserver/session/minecraft/profile/")) return profile_reply()(r);
      return status_reply(404);
    });
    server_.route("/api/launcher/account", json_reply(R"({"id":9,"username":"nine","display_name":"Nine"})"));
    server_.route("/oauth/userinfo", json_reply(R"({"group":"member"})"));
  }
  static test::http::Handler profile_reply() {
    return [](const RecordedRequest& r) {
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      const std::string name = id == kNewUuid ? "Chosen" : "Other";
      return json_reply(R"({"id":")" + id + R"(","name":")" + name + R"(","properties":[]})");
    };
  }
  static json::Value auth_info() {
    return json::Value::object({{"authInfo", json::Value::object({{"deviceCode", json::Value("DC")},
                                                                   {"userCode", json::Value("AB-CD")},
                                                                   {"verificationUri", json::Value("https://v")},
                                                                   {"interval", json::Value(5)},
                                                                   {"expiresIn", json::Value(600)}})}});
  }
  std::string call(const std::string& name, json::Value payload = json::Value::object()) {
    auto outcome = account::testing::run_registered_command(handle_, registry_, *shell_.runtime, name,
                                                            std::move(payload));
    return outcome ? json::to_compact_string(*outcome) : "error " + json::to_compact_string(outcome.error());
  }
  std::string selected() {
    return handle_.state<launcher_config::ManagedLauncherConfig>().lock().value()->states.shared.selected_player_id;
  }
  void select(const std::string& id) {
    handle_.state<launcher_config::ManagedLauncherConfig>().lock().value()->states.shared.selected_player_id = id;
  }
  std::vector<std::string> selection_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.recorder->events()) {
      const json::Value* path = e.payload.find("path");
      if (e.event == "config:partial-update" && path != nullptr && *path == json::Value("states.shared.selectedPlayerId")) {
        out.push_back(json::to_compact_string(e.payload));
      }
    }
    return out;
  }
  static PlayerInfo offline(const std::string& name) {
    PlayerInfo player;
    player.name = name;
    player.uuid = *utils::Uuid::parse("0f8fad5b-d9cb-469f-a165-000000000001");
    player.player_type = PlayerType::Offline;
    player.gen_id();
    return player;
  }
  // A store with a platform player stored under the server address without its final "/", an
  // offline player and a platform player stored with it.
  AccountInfo mixed_store() {
    AccountInfo store = signed_in_store();
    PlayerInfo without_slash = store.players[0];
    without_slash.id = "Kelm:3RDPARTY:older";
    without_slash.auth_server_url = builtin_server_root().substr(0, builtin_server_root().size() - 1);
    store.players.insert(store.players.begin(), without_slash);
    store.players.insert(store.players.begin() + 1, offline("Offline"));
    return store;
  }
  bool stream_running() { return friend_stream_state(handle_).running.load(); }

  shell::CommandRegistry registry_;
};

TEST_F(VkelmLoginTest, ASignInReplacesThePlatformPlayersAndSelectsTheChosenProfile) {
  const AccountInfo before = mixed_store();
  start_with(before);
  select(testing::kPlatformPlayerId);
  const std::string answer = call("login_vkelm_account", auth_info());
  ASSERT_EQ(answer.rfind("{\"subject\":\"9\",\"username\":\"Nine\"", 0), 0u) << answer;

  // The device-code grant in its order, the new token on every platform read.
  const auto token_requests = requests_to("/oauth/token");
  ASSERT_EQ(token_requests.size(), 1u);
  const auto form = test::http::form_pairs(token_requests[0].body);
  std::vector<std::string> names;
  for (const auto& [name, value] : form) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "device_code", "grant_type", "redirect_uri", "client_secret"}));
  for (const char* path : {"/api/launcher/account", "/oauth/userinfo"}) {
    ASSERT_EQ(requests_to(path).size(), 1u) << path;
    EXPECT_EQ(requests_to(path)[0].header("Authorization"), "Bearer at-new") << path;
  }

  const AccountInfo now = on_disk();
  ASSERT_EQ(now.players.size(), 3u) << "both earlier platform players left, the offline one stayed";
  EXPECT_EQ(now.players[0].name, "Offline");
  EXPECT_EQ(now.players[1].name, "Other");
  EXPECT_EQ(now.players[2].name, "Chosen");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(now.players[i].access_token, "at-new");
    EXPECT_EQ(now.players[i].refresh_token, "rt-new");
  }
  ASSERT_TRUE(now.vkelm_account);
  EXPECT_EQ(now.vkelm_account->subject, "9");
  EXPECT_EQ(now.vkelm_account->user_group, "member");
  EXPECT_EQ(now.vkelm_account->player_id, now.players[2].id);
  EXPECT_EQ(now.vkelm_session, (VkelmSession{"at-new", std::string("rt-new")}));
  EXPECT_EQ(now, stored());
  EXPECT_EQ(selected(), now.players[2].id);
  EXPECT_EQ(selection_events(), std::vector<std::string>{R"({"path":"states.shared.selectedPlayerId","value":"\")" +
                                                         now.players[2].id + R"(\""})"});
  EXPECT_TRUE(stream_running());
  EXPECT_EQ(call("retrieve_vkelm_account"), answer);
}

TEST_F(VkelmLoginTest, TheDeviceCodeFormHasTheFieldsOfOauthlibsDeviceClient) {
  const std::string python = "/usr/bin/python3";
  if (test::command_output(python + " -c 'import oauthlib; print(1)' 2>/dev/null") != "1\n") {
    GTEST_SKIP() << "python3-oauthlib is not installed";
  }
  start_with(AccountInfo::default_store());
  ASSERT_NE(call("login_vkelm_account", auth_info()).rfind("error", 0), 0u);
  const auto ours = test::http::form_pairs(requests_to("/oauth/token").at(0).body);
  const test::TempDir dir;
  const json::Value known = json::Value::object({{"client_id", json::Value(std::string(kPlatformClientId))},
                                                 {"device_code", json::Value("DC")},
                                                 {"redirect_uri", json::Value(platform_redirect_uri())},
                                                 {"client_secret", json::Value(std::string(kPlatformClientSecret))}});
  std::ofstream(dir.path() / "case.json", std::ios::binary) << json::to_compact_string(known);
  const std::string printed = test::command_output(python + " '" + (test::peers_folder() / "oauth_device_body.py").string() +
                                                   "' '" + (dir.path() / "case.json").string() + "'");
  auto theirs = json::parse(printed);
  ASSERT_TRUE(theirs && theirs->is_array()) << printed;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const json::Value& pair : theirs->as_array()) {
    expected.emplace_back(pair.as_array().at(0).as_string(), pair.as_array().at(1).as_string());
  }
  auto sorted = ours;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
}

TEST_F(VkelmLoginTest, AFailedSignInChangesNothing) {
  struct Case {
    const char* name;
    const char* path;
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"the poll", "/oauth/token", json_reply(R"({"error":"expired_token"})", 400), "EXPIRED"},
      {"the import", "/oauth/profiles", status_reply(500), ""},
      {"the profile", "*", status_reply(404), ""},
      {"the fetch", "/api/launcher/account", json_reply(R"({"detail":"banned"})", 403), "banned"},
  };
  const AccountInfo before = mixed_store();
  start_with(before);
  select(testing::kPlatformPlayerId);
  for (const Case& c : cases) {
    VkelmLoginTest::server_.route(c.path, c.reply);
    const std::string answer = call("login_vkelm_account", auth_info());
    EXPECT_EQ(answer.rfind("error ", 0), 0u) << c.name << ": " << answer;
    if (!c.error.empty()) {
      EXPECT_EQ(answer, "error \"" + c.error + "\"") << c.name;
    }
    EXPECT_EQ(stored(), before) << c.name;
    EXPECT_EQ(on_disk(), before) << c.name;
    EXPECT_EQ(selected(), testing::kPlatformPlayerId) << c.name;
    EXPECT_FALSE(stream_running()) << c.name;
    // Put the failing answer right for the next case.
    VkelmLoginTest::server_.route("/oauth/token", json_reply(R"({"access_token":"at-new","refresh_token":"rt-new"})"));
    VkelmLoginTest::server_.route("/oauth/profiles",
                                  json_reply(std::string(R"([{"id":")") + kNewUuid + R"(","name":"Chosen"}])"));
    VkelmLoginTest::server_.route("*", [](const RecordedRequest& r) {
      if (r.path.starts_with("/skinapi/sessionserver/session/minecraft/profile/")) return profile_reply()(r);
      return status_reply(404);
    });
  }
  EXPECT_TRUE(selection_events().empty());
  EXPECT_TRUE(requests_to("/api/community/launcher/presence").empty());
}

TEST_F(VkelmLoginTest, ACancelMidPollEndsTheSignInWithNothingStored) {
  start_with(AccountInfo::default_store());
  server_.route("/oauth/token", json_reply(R"({"error":"authorization_pending"})", 400));
  auto login = std::async(std::launch::async, [this] { return call("login_vkelm_account", auth_info()); });
  ASSERT_TRUE(test::eventually([&] { return server_.request_count("/oauth/token") >= 1 && time_.sleepers() >= 1; }));
  ASSERT_TRUE(cancel_oauth(handle_.state<ManagedAccountInfo>()));
  time_.advance(std::chrono::seconds(5));
  ASSERT_EQ(login.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(login.get(), "error \"CANCELLED\"");
  EXPECT_EQ(server_.request_count("/oauth/token"), 1u);
  EXPECT_EQ(stored(), AccountInfo::default_store());
  EXPECT_EQ(call("retrieve_vkelm_account"), "null");
}

TEST_F(VkelmLoginTest, ASignOutRemovesThePlatformPlayersAndMovesTheSelection) {
  start_with(mixed_store());
  select(testing::kPlatformPlayerId);
  server_.route("/api/community/launcher/presence", json_reply("{}"));
  EXPECT_EQ(call("logout_vkelm_account"), "null");
  const auto offline_reports = requests_to("/api/community/launcher/presence");
  ASSERT_EQ(offline_reports.size(), 1u);
  EXPECT_EQ(offline_reports[0].method, "DELETE");
  EXPECT_TRUE(offline_reports[0].target.starts_with("/api/community/launcher/presence?client_id=")) << offline_reports[0].target;
  EXPECT_EQ(offline_reports[0].header("Authorization"), "Bearer at-1");
  const AccountInfo now = on_disk();
  ASSERT_EQ(now.players.size(), 1u);
  EXPECT_EQ(now.players[0].name, "Offline");
  EXPECT_FALSE(now.vkelm_account);
  EXPECT_FALSE(now.vkelm_session);
  EXPECT_EQ(now, stored());
  EXPECT_EQ(selected(), now.players[0].id);
  EXPECT_EQ(call("retrieve_vkelm_account"), "null");

  // Signed out already: nothing goes out, the selection of another kind stays.
  server_.clear_requests();
  EXPECT_EQ(call("logout_vkelm_account"), "null");
  EXPECT_TRUE(requests_to("/api/community/launcher/presence").empty());
  EXPECT_EQ(selected(), now.players[0].id);
}

TEST_F(VkelmLoginTest, AnExpiredSessionStillShowsItsAccount) {
  start_with(signed_in_store("", std::nullopt));
  const std::string answer = call("retrieve_vkelm_account");
  EXPECT_EQ(answer.rfind(R"({"subject":"7")", 0), 0u) << answer;
}

TEST_F(VkelmLoginTest, ASyncReplacesThePlatformPlayersThenClaims) {
  start_with(mixed_store());
  server_.route("/api/launcher/account", json_reply(R"({"id":7,"username":"seven"})"));
  select(testing::kPlatformPlayerId);
  server_.route("/api/launcher/playtime/claim", json_reply("{}"));
  const std::string answer = call("sync_vkelm_account");
  ASSERT_EQ(answer.rfind(R"({"subject":"7","username":"seven")", 0), 0u) << answer;
  const AccountInfo now = on_disk();
  ASSERT_EQ(now.players.size(), 3u);
  EXPECT_EQ(now.players[0].name, "Offline");
  EXPECT_EQ(now.players[1].name, "Other");
  EXPECT_EQ(now.players[2].name, "Chosen");
  EXPECT_EQ(now.players[2].access_token, "at-1") << "the session's tokens";
  EXPECT_EQ(now.vkelm_session, (VkelmSession{"at-1", std::string("rt-1")}));
  EXPECT_EQ(now.vkelm_account->player_id, now.players[2].id);
  EXPECT_EQ(selected(), now.players[2].id);
  EXPECT_EQ(selection_events().size(), 1u);
  EXPECT_TRUE(test::eventually([&] { return server_.request_count("/api/launcher/playtime/claim") == 1; }));

  // No profile chosen and none at all: the stored link serves the fetch, the selection stays.
  server_.route("/oauth/profiles", json_reply("[]"));
  EXPECT_EQ(call("sync_vkelm_account").rfind(R"({"subject":"7")", 0), 0u);
  EXPECT_EQ(on_disk().players.size(), 1u);
  EXPECT_EQ(on_disk().vkelm_account->player_id, now.players[2].id);
  EXPECT_EQ(selection_events().size(), 1u);
}

TEST_F(VkelmLoginTest, ASyncRefreshesOnceAfterAnExpiredImport) {
  start_with(signed_in_store());
  server_.route("/api/launcher/account", json_reply(R"({"id":7,"username":"seven"})"));
  struct Case {
    const char* name;
    std::vector<Reply> profiles;
    std::size_t exchanges;
    std::string start;
  };
  const std::string list = std::string(R"([{"id":")") + kNewUuid + R"(","name":"Chosen"}])";
  const Case cases[] = {
      {"expired, then good", {status_reply(401), json_reply(list)}, 1, R"({"subject":"7")"},
      {"expired twice", {status_reply(401)}, 1, R"(error "EXPIRED")"},
      {"another failure", {status_reply(500)}, 0, R"(error "PARSE_ERROR")"},
  };
  for (const Case& c : cases) {
    replace_store(signed_in_store());
    server_.route("/oauth/profiles", test::http::sequence(c.profiles));
    server_.route("/oauth/token", json_reply(R"({"access_token":"at-2","refresh_token":"rt-2"})"));
    server_.clear_requests();
    EXPECT_EQ(call("sync_vkelm_account").rfind(c.start, 0), 0u) << c.name;
    EXPECT_EQ(server_.request_count("/oauth/token"), c.exchanges) << c.name;
  }
  // Without a usable session nothing is sent.
  for (const AccountInfo& store : {AccountInfo::default_store(), signed_in_store("", std::nullopt)}) {
    replace_store(store);
    server_.clear_requests();
    EXPECT_EQ(call("sync_vkelm_account"), store.vkelm_account ? R"(error "EXPIRED")" : R"(error "NOT_FOUND")");
    EXPECT_TRUE(server_.requests().empty());
  }
}

TEST_F(VkelmLoginTest, AFailedSyncFetchStoresNothing) {
  const AccountInfo before = mixed_store();
  start_with(before);
  select(testing::kPlatformPlayerId);
  server_.route("/api/launcher/account", status_reply(500));
  EXPECT_EQ(call("sync_vkelm_account"), R"(error "NETWORK_ERROR")");
  EXPECT_EQ(on_disk(), before);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(selected(), testing::kPlatformPlayerId);
  EXPECT_EQ(server_.request_count("/api/launcher/playtime/claim"), 0u);
}

// A sign-out that comes while the platform is slow to answer the account stays a sign-out.
TEST_F(VkelmLoginTest, ASignOutDuringASyncOrACheckInIsNotUndone) {
  for (const char* command : {"sync_vkelm_account", "checkin_vkelm_account"}) {
    start_with(mixed_store());
    replace_store(mixed_store());
    server_.route("/api/launcher/checkin", json_reply(R"({"message":"ok"})"));
    std::promise<void> signed_out;
    std::shared_future<void> released = signed_out.get_future().share();
    // The last answer of the account fetch waits (the sync's import asks for the list first).
    auto fetching = std::make_shared<std::atomic<bool>>(false);
    server_.route("/api/launcher/account", [fetching](const RecordedRequest&) {
      fetching->store(true);
      return json_reply(R"({"id":7,"username":"member"})");
    });
    const std::string list = std::string(R"([{"id":")") + kNewUuid + R"(","name":"Chosen"}])";
    server_.route("/oauth/profiles", [fetching, released, list](const RecordedRequest&) {
      if (fetching->load()) released.wait();
      return json_reply(list);
    });
    auto running = std::async(std::launch::async, [this, command] { return call(command); });
    ASSERT_TRUE(test::eventually([&] { return server_.request_count("/oauth/userinfo") >= 1; })) << command;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(call("logout_vkelm_account"), "null") << command;
    signed_out.set_value();
    EXPECT_EQ(running.get(), R"(error "EXPIRED")") << command;
    EXPECT_EQ(call("retrieve_vkelm_account"), "null") << command;
    for (const PlayerInfo& player : on_disk().players) EXPECT_EQ(player.name, "Offline") << command;
    EXPECT_EQ(stored(), on_disk()) << command;
    server_.clear_requests();
  }
}

TEST_F(VkelmLoginTest, CheckInAnswers) {
  start_with(signed_in_store());
  server_.route("/api/launcher/account", json_reply(R"({"id":7,"username":"member","last_checkin":"2026-12-19"})"));
  struct Case {
    Reply reply;
    std::string answer;  // the start of it
    bool read_back;
  };
  const Case cases[] = {
      {json_reply("{}"), R"({"message":"","experienceGained":0,"account":{"subject":"7")", true},
      {json_reply(R"({"message":"ok","experience_gained":10,"experienceGained":5})"),
       R"({"message":"ok","experienceGained":10,"account":{)", true},
      {json_reply(R"({"experience_gained":3,"experience_gained":4})"), R"({"message":"","experienceGained":4,)", true},
      {json_reply(R"({"experience_gained":-1})"), R"(error "PARSE_ERROR")", false},
      {json_reply("not json"), R"(error "PARSE_ERROR")", false},
      {status_reply(204), R"(error "PARSE_ERROR")", false},
      {status_reply(500, {}, "<html>"), R"(error "NETWORK_ERROR")", false},
      {status_reply(403), R"(error "FORBIDDEN")", false},
      {json_reply(R"({"detail":"already checked in"})", 400), R"(error "already checked in")", false},
  };
  for (const Case& c : cases) {
    replace_store(signed_in_store());
    server_.route("/api/launcher/checkin", c.reply);
    server_.clear_requests();
    const std::string answer = call("checkin_vkelm_account");
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(server_.request_count("/api/launcher/account"), c.read_back ? 1u : 0u) << c.answer;
    EXPECT_EQ(on_disk().vkelm_account->last_checkin.has_value(), c.read_back) << c.answer;
    if (c.read_back) {
      auto result = json::parse(answer.substr(0));
      ASSERT_TRUE(result);
      auto stored_account = codec::encode_value(*on_disk().vkelm_account);
      ASSERT_TRUE(stored_account);
      EXPECT_EQ(*result->find("account"), *stored_account) << "the file holds the answered account";
    }
  }
  const auto sent = requests_to("/api/launcher/checkin");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer at-1");

  // 401, then a good answer after the refresh; 401 twice: the second answer's text.
  replace_store(signed_in_store());
  server_.route("/api/launcher/checkin", test::http::sequence({status_reply(401), json_reply(R"({"message":"ok"})")}));
  EXPECT_EQ(call("checkin_vkelm_account").rfind(R"({"message":"ok")", 0), 0u);
  EXPECT_EQ(requests_to("/api/launcher/checkin").back().header("Authorization"), "Bearer at-new");
  server_.route("/oauth/token", json_reply(R"({"access_token":"at-3","refresh_token":"rt-3"})"));
  server_.route("/api/launcher/checkin", json_reply(R"({"detail":"no"})", 401));
  EXPECT_EQ(call("checkin_vkelm_account"), R"(error "no")");
  replace_store(AccountInfo::default_store());
  server_.clear_requests();
  EXPECT_EQ(call("checkin_vkelm_account"), R"(error "NOT_FOUND")");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
