// The account refresh and the friends list through their commands, the play-time claims, and
// the presence client identifier, against the TLS fake of the platform.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "account/account_state.hpp"
#include "account/player_commands.hpp"
#include "account/commands/vkelm_commands.hpp"
#include "account/helpers/vkelm_presence/presence.hpp"
#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_client_id.hpp"
#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/account_test_fixture.hpp"
#include "account/account_test_support.hpp"
#include "shell/command_registry.hpp"
#include "support/command_output.hpp"
#include "utils/atomic_file.hpp"
#include "utils/file_ops.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::status_reply;
using testing::VkelmFixture;
using testing::VkelmLog;

constexpr const char* kAccountAnswer =
    R"({"id":7,"username":"member","display_name":"Member Seven","avatar_url":"/media/a.png","pixel_points":12,)"
    R"("shell_points":-4,"last_checkin":"2026-12-18","progression":{"level":3,"max_level":30}})";

class VkelmCommandsTest : public VkelmFixture {
 protected:
  VkelmCommandsTest() { commands::register_vkelm_commands(registry_); }
  std::string call(const std::string& name) {
    auto outcome = account::testing::run_registered_command(handle_, registry_, *shell_.runtime, name,
                                                            json::Value::object());
    return outcome ? json::to_compact_string(*outcome) : "error " + json::to_compact_string(outcome.error());
  }
  void route_account() {
    server_.route("/api/launcher/account", json_reply(kAccountAnswer));
    server_.route("/oauth/userinfo", json_reply(R"({"sub":"7","user_group":"maintainer"})"));
    server_.route("/oauth/profiles", json_reply(R"({"data":[{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Kelm"}]})"));
  }
  shell::CommandRegistry registry_;
};

TEST_F(VkelmCommandsTest, RefreshStoresTheAccountOfTheThreeAnswers) {
  start_with(signed_in_store());
  route_account();
  const std::string answer = call("refresh_vkelm_account");
  EXPECT_EQ(answer, std::string(R"({"subject":"7","username":"Member Seven","avatarUrl":")") + platform_url("/media/a.png") +
                        R"(","userGroup":"maintainer","pixelPoints":12,"shellPoints":-4,)"
                        R"("profiles":[{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Kelm","selected":false}],)"
                        R"("progression":{"experience":0,"level":3,"maxLevel":30,"maxExperience":0,)"
                        R"("levelStartExperience":0,"nextLevelExperience":0,"experienceIntoLevel":0,)"
                        R"("experienceForNextLevel":0,"isMaxLevel":false,"checkinDays":0,"playTimeSeconds":0},)"
                        R"("lastCheckin":"2026-12-18","playerId":")" + std::string(testing::kPlatformPlayerId) + R"("})");
  ASSERT_TRUE(on_disk().vkelm_account);
  EXPECT_EQ(on_disk().vkelm_account->user_group, "maintainer");
  EXPECT_EQ(on_disk().vkelm_account->player_id, testing::kPlatformPlayerId) << "the link survives a refresh";
  std::vector<std::string> order;
  for (const auto& request : server_.requests()) order.push_back(request.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/api/launcher/account", "/oauth/userinfo", "/oauth/profiles"}));
}

TEST_F(VkelmCommandsTest, ARefreshThatCannotBeStoredIsRefused) {
  start_with(signed_in_store());
  route_account();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"another subject answers",
       [&] { server_.route("/api/launcher/account", json_reply(R"({"id":8,"username":"other"})")); }, "error \"EXPIRED\""},
      {"camelCase account", [&] { server_.route("/api/launcher/account", json_reply(R"({"id":7,"userName":"x"})")); },
       "error \"PARSE_ERROR\""},
      {"profiles of no shape", [&] { server_.route("/oauth/profiles", json_reply("12")); }, "error \"PARSE_ERROR\""},
      {"user group null", [&] { server_.route("/oauth/userinfo", json_reply(R"({"user_group":null})")); },
       "error \"PARSE_ERROR\""},
      {"platform message", [&] { server_.route("/oauth/userinfo", json_reply(R"({"detail":"maintenance"})", 503)); },
       "error \"maintenance\""},
  };
  const AccountInfo before = on_disk();
  for (const Case& c : cases) {
    route_account();
    c.arrange();
    EXPECT_EQ(call("refresh_vkelm_account"), c.answer) << c.name;
    EXPECT_EQ(on_disk(), before) << c.name;
    EXPECT_EQ(stored().vkelm_account, before.vkelm_account) << c.name;
  }
  EXPECT_EQ(VkelmLog::get().with("fields parse failed: endpoint=/oauth/profiles, error=data did not match any variant "
                                 "of untagged enum ProfilesResponse")
                .size(),
            1u);
}

TEST_F(VkelmCommandsTest, ASignOutDuringTheFetchKeepsTheStoreSignedOut) {
  start_with(signed_in_store());
  route_account();
  server_.route("/oauth/profiles", [this](const RecordedRequest&) {
    auto accounts = handle_.state<ManagedAccountInfo>().lock().value();
    accounts->vkelm_account.reset();
    accounts->vkelm_session.reset();
    return json_reply("[]");
  });
  EXPECT_EQ(call("refresh_vkelm_account"), "error \"EXPIRED\"");
  EXPECT_FALSE(stored().vkelm_account);
}

TEST_F(VkelmCommandsTest, TheTokenModeFetchUsesTheGivenTokenAndNeverRefreshes) {
  // The stored session is another one: the sign-in's token serves all three answers.
  start_with(signed_in_store("old", std::string("old-refresh")));
  route_account();
  auto fetched = run(vkelm_account_fetch_with_token(handle_, "fresh", "picked"));
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->subject, "7");
  EXPECT_EQ(fetched->player_id, "picked");
  ASSERT_EQ(server_.requests().size(), 3u);
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer fresh") << request.path;
  }

  // A 401, on the first answer or a later one, is its error text: no refresh, no expiry.
  struct Case {
    const char* refused;
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"/api/launcher/account", status_reply(401), "EXPIRED"},
      {"/oauth/userinfo", json_reply(R"({"detail":"token revoked"})", 401), "token revoked"},
      {"/oauth/profiles", status_reply(401), "EXPIRED"},
  };
  for (const Case& c : cases) {
    route_account();
    server_.route(c.refused, c.reply);
    server_.clear_requests();
    auto refused = run(vkelm_account_fetch_with_token(handle_, "fresh", ""));
    ASSERT_FALSE(refused) << c.refused;
    EXPECT_EQ(refused.error().message, c.error) << c.refused;
    EXPECT_EQ(server_.request_count("/oauth/token"), 0u) << c.refused;
    EXPECT_EQ(server_.requests().back().path, c.refused) << "the fetch ends at the refusal";
  }
  EXPECT_EQ(expiry_events(), 0u);
  EXPECT_EQ(stored(), signed_in_store("old", std::string("old-refresh")));

  // No answer at all: NETWORK_ERROR, without the session requests' warning.
  VkelmLog::get().clear();
  server_.stop();
  auto unreachable = run(vkelm_account_fetch_with_token(handle_, "fresh", ""));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "NETWORK_ERROR");
  EXPECT_TRUE(VkelmLog::get().with("VKELM request failed").empty());
}

TEST_F(VkelmCommandsTest, RefreshingAPlatformPlayerAlwaysRenewsTheSession) {
  // The player's copy of the token lags behind the session's; the refresh renews all the same.
  AccountInfo store = signed_in_store();
  store.players[0].access_token = "at-0";
  start_with(store);
  shell::CommandRegistry players;
  register_player_commands(players);
  auto answer = account::testing::run_registered_command(
      handle_, players, *shell_.runtime, "refresh_player",
      json::Value::object({{"playerId", json::Value(testing::kPlatformPlayerId)}}));
  ASSERT_TRUE(answer) << json::to_compact_string(answer.error());
  EXPECT_EQ(server_.request_count("/oauth/token"), 1u);
  ASSERT_TRUE(on_disk().vkelm_session);
  EXPECT_EQ(on_disk().vkelm_session->access_token, "at-2");
  EXPECT_EQ(on_disk().players[0].access_token, "at-2");
}

TEST_F(VkelmCommandsTest, WithoutAnAccountBothCommandsAreNotFoundAndSendNothing) {
  start_with(AccountInfo::default_store());
  EXPECT_EQ(call("refresh_vkelm_account"), "error \"NOT_FOUND\"");
  EXPECT_EQ(call("retrieve_vkelm_friends"), "error \"NOT_FOUND\"");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(VkelmCommandsTest, FriendsWithAbsoluteAvatars) {
  start_with(signed_in_store());
  server_.route("/api/community/launcher/friends",
                json_reply(R"([{"friendship_id":1,"id":2,"username":"a","display_name":"A","avatar_url":"/x.png",)"
                           R"("online":true,"instance_name":"Pack","last_seen_at":"now"},)"
                           R"({"friendship_id":3,"id":4,"username":"b","display_name":"B","avatar_url":"y.png","online":false},)"
                           R"({"friendship_id":5,"id":6,"username":"c","display_name":"C","avatar_url":"","online":false},)"
                           R"({"friendship_id":7,"id":8,"username":"d","display_name":"D","avatar_url":"https://cdn.test/d.png","online":false}])"));
  EXPECT_EQ(call("retrieve_vkelm_friends"),
            R"([{"friendshipId":1,"id":2,"username":"a","displayName":"A","avatarUrl":")" + platform_url("/x.png") +
                R"(","online":true,"instanceName":"Pack","lastSeenAt":"now"},)"
                R"({"friendshipId":3,"id":4,"username":"b","displayName":"B","avatarUrl":")" + platform_url("/y.png") +
                R"(","online":false,"instanceName":null,"lastSeenAt":null},)"
                R"({"friendshipId":5,"id":6,"username":"c","displayName":"C","avatarUrl":"","online":false,"instanceName":null,"lastSeenAt":null},)"
                R"({"friendshipId":7,"id":8,"username":"d","displayName":"D","avatarUrl":"https://cdn.test/d.png","online":false,"instanceName":null,"lastSeenAt":null}])");
  const auto sent = requests_to("/api/community/launcher/friends");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/community/launcher/friends");
  EXPECT_EQ(sent[0].body, "");
  server_.route("/api/community/launcher/friends", json_reply("[]"));
  EXPECT_EQ(call("retrieve_vkelm_friends"), "[]");
  server_.route("/api/community/launcher/friends",
                json_reply(R"([{"friendshipId":1,"id":2,"username":"a","displayName":"A","avatarUrl":"","online":true}])"));
  EXPECT_EQ(call("retrieve_vkelm_friends"), "error \"PARSE_ERROR\"");
}

TEST_F(VkelmCommandsTest, ClaimsSendTheQueueThenTheClaimThenThePresence) {
  start_with(signed_in_store());
  std::vector<std::string> steps;
  std::mutex steps_mutex;
  handle_.manage(VkelmLaunchHook{[&](shell::AppHandle) -> boost::asio::awaitable<void> {
    std::lock_guard lock(steps_mutex);
    steps.push_back("queue");
    co_return;
  }, [] { return std::optional<std::string>("Pack"); }});
  server_.route("/api/community/launcher/presence", [&](const RecordedRequest& r) {
    std::lock_guard lock(steps_mutex);
    steps.push_back("presence " + r.method + " " + r.body);
    return json_reply("{}");
  });
  server_.route("/api/launcher/playtime/claim", [&](const RecordedRequest& r) {
    std::lock_guard lock(steps_mutex);
    steps.push_back("claim " + r.method + " " + r.body + " " + r.header("Content-Type").value_or(""));
    return json_reply(R"({"claimed":10})");
  });
  run(claim_playtime(handle_));
  run(vkelm_presence::vkelm_post_login_task(handle_));
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 4),
            (std::vector<std::string>{"queue", "claim POST {} application/json", "queue",
                                      "claim POST {} application/json"}));
  EXPECT_TRUE(steps[4].starts_with(R"(presence PUT {"client_id":")")) << steps[4];
  EXPECT_TRUE(steps[4].ends_with(R"(","instance_name":"Pack"})")) << steps[4];
  // A refused claim whose refresh is refused too ends the session, with no page asking.
  server_.route("/api/launcher/playtime/claim", status_reply(401));
  server_.route("/oauth/token", json_reply(R"({"error":"invalid_grant"})", 400));
  run(claim_playtime(handle_));
  EXPECT_EQ(expiry_events(), 1u);
}

TEST_F(VkelmCommandsTest, TheClientIdIsKeptOrMadeAnew) {
  struct Case {
    const char* name;
    std::string content;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"spaces and a line end", "  Abc-123_xyz \r\n", true},
      {"no-break spaces are white space", "\xC2\xA0" "abcdefgh" "\xE3\x80\x80", true},
      {"64 characters", std::string(64, 'a'), true},
      {"7 characters", "abcdefg", false},
      {"65 characters", std::string(65, 'a'), false},
      {"a dot", "abcd.efgh", false},
      {"a plus", "abcd+efgh", false},
      {"empty", "", false},
      {"byte-order mark", "\xEF\xBB\xBF" "abcdefgh", false},
      {"invalid UTF-8", "abcdefgh\xFF", false},
  };
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  for (const Case& c : cases) {
    // A fresh cell for each case: the identifier is held once per application.
    shell::test::TestShell other;
    shell::App app = other.build();
    const fs::path other_file = app.handle().paths().app_data_dir().value() / "olvex.vkelm-client-id";
    fs::create_directories(other_file.parent_path());
    std::ofstream(other_file, std::ios::binary) << c.content;
    auto id = get_or_create_vkelm_client_id(app.handle());
    ASSERT_TRUE(id) << c.name;
    const std::string on_disk = account::testing::read_text(other_file);
    if (c.kept) {
      EXPECT_EQ(*id, std::string(utils::trim_unicode_white_space(c.content))) << c.name;
      EXPECT_EQ(on_disk, c.content) << c.name << ": not rewritten";
    } else {
      EXPECT_EQ(id->size(), 36u) << c.name;
      EXPECT_EQ(on_disk, *id) << c.name;
      EXPECT_EQ(test::command_output(python + " -c 'import uuid,sys; u=uuid.UUID(sys.argv[1]); "
                                              "print(u.version, u.variant == uuid.RFC_4122, str(u) == sys.argv[1])' " +
                                     *id),
                "4 True True\n")
          << c.name;
    }
    // Held for the run: the file's later changes count from the next start.
    fs::remove(other_file);
    EXPECT_EQ(get_or_create_vkelm_client_id(app.handle()).value(), *id) << c.name;
    EXPECT_FALSE(fs::exists(other_file)) << c.name;
  }
}

TEST_F(VkelmCommandsTest, AClientIdThatCannotBeWrittenIsASaveErrorAndNeverHalfWritten) {
  // Counted once without a fault, then each step of the write fails in turn.
  std::size_t steps = 0;
  {
    shell::test::TestShell other;
    shell::App app = other.build();
    utils::StepFaultFileOps counting(0, utils::StepFaultFileOps::Mode::Fail);
    app.handle().managed().emplace<VkelmClientIdCell>();
    app.handle().state<VkelmClientIdCell>().ops = &counting;
    fs::create_directories(app.handle().paths().app_data_dir().value());
    ASSERT_TRUE(get_or_create_vkelm_client_id(app.handle()));
    steps = counting.steps();
  }
  ASSERT_GT(steps, 2u);
  for (std::size_t step = 1; step <= steps; ++step) {
    for (auto mode : {utils::StepFaultFileOps::Mode::Fail, utils::StepFaultFileOps::Mode::Stop}) {
      shell::test::TestShell other;
      shell::App app = other.build();
      const fs::path other_file = app.handle().paths().app_data_dir().value() / "olvex.vkelm-client-id";
      fs::create_directories(other_file.parent_path());
      std::ofstream(other_file, std::ios::binary) << "bad";
      utils::StepFaultFileOps faulty(step, mode);
      app.handle().managed().emplace<VkelmClientIdCell>();
      app.handle().state<VkelmClientIdCell>().ops = &faulty;
      auto id = get_or_create_vkelm_client_id(app.handle());
      const std::string content = account::testing::read_text(other_file);
      if (id) {
        EXPECT_EQ(content, *id) << step;
      } else {
        EXPECT_EQ(id.error().message, "SAVE_ERROR") << step;
        EXPECT_TRUE(content == "bad" || content.size() == 36) << step << ": " << content;
      }
    }
  }
  // A data folder that cannot hold the file (a regular file stands in its place, which stops
  // root as well as anyone).
  shell::test::TestShell other;
  shell::App app = other.build();
  const fs::path folder = app.handle().paths().app_data_dir().value();
  fs::create_directories(folder.parent_path());
  std::ofstream(folder, std::ios::binary) << "in the way";
  auto refused = get_or_create_vkelm_client_id(app.handle());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "SAVE_ERROR");
  // Nothing was kept: the next call tries again.
  fs::remove(folder);
  fs::create_directories(folder);
  EXPECT_TRUE(get_or_create_vkelm_client_id(app.handle()));
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
