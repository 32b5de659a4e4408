// The platform request layer against a TLS fake of the platform: error texts and log lines of
// the answers, transport failures and the platform's time limits, the session lookup, and the
// one refresh and resend after a first 401 with every answer of the token endpoint.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_fixture.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "account/openid_signin.hpp"
#include "account/platform_settings.hpp"
#include "support/command_output.hpp"
#include "support/eventually.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "utils/file_ops.hpp"

namespace olvex::account::helpers::vkelm {
namespace {

using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;
using testing::VkelmFixture;
using testing::VkelmLog;

constexpr const char* kProbe = "/api/launcher/announcements";

std::string text_of(const utils::Result<json::Value, utils::OlvexError>& answer) {
  return answer ? json::to_compact_string(*answer) : "error " + answer.error().message;
}

class VkelmRequestTest : public VkelmFixture {
 protected:
  utils::Result<json::Value, utils::OlvexError> get() { return run(vkelm_get_json_value(handle_, kProbe)); }
  // Runs `task` on the runtime and moves virtual time past the platform's whole limit once
  // `ready` holds and a sleep is pending.
  template <class T>
  T run_past_limit(boost::asio::awaitable<T> task, const std::function<bool()>& ready) {
    auto done = boost::asio::co_spawn(shell_.runtime->executor(), std::move(task), boost::asio::use_future);
    EXPECT_TRUE(test::eventually([&] { return ready() && time_.sleepers() >= 1; }));
    time_.advance(kWholeLimit + std::chrono::seconds(1));
    return done.get();
  }
};

TEST_F(VkelmRequestTest, AnswersBecomeTheirErrorTextsAndLogLines) {
  start_with(signed_in_store());
  struct Case {
    const char* name;
    Reply reply;
    std::string answer;
    std::string log;  // a part of the one error line; empty: none
  };
  Reply cut = json_reply(R"({"items":[1,2,3]})");
  cut.cut_after = 5;
  const std::string failed = std::string("vKelm account request failed: endpoint=") + kProbe + ", status=";
  const std::string unreadable = std::string("vKelm account JSON parse failed: endpoint=") + kProbe + ", error=";
  const std::vector<Case> cases = {
      {"2xx JSON", json_reply(R"({"ok":true})"), R"({"ok":true})", ""},
      {"detail text", json_reply(R"({"detail":"gone"})", 404), "error gone", failed + R"(404 Not Found, body={"detail":"gone"})"},
      {"detail number", json_reply(R"({"detail":42})", 400), "error 42", failed + "400 Bad Request"},
      {"detail object, compact", json_reply(R"({"detail": {"a": [1, 2]}})", 409), R"(error {"a":[1,2]})", failed + "409"},
      {"empty detail is no fallback", json_reply(R"({"detail":""})", 500), "error ", failed + "500"},
      {"detail null", json_reply(R"({"detail":null})", 500), "error null", failed + "500"},
      {"detail before description", json_reply(R"({"error_description":"d","detail":"x"})", 400), "error x", failed},
      {"description text", json_reply(R"({"error_description":"bad grant"})", 400), "error bad grant", failed},
      {"description number, 403", json_reply(R"({"error_description":5})", 403), "error FORBIDDEN", failed + "403"},
      {"description number, 404", json_reply(R"({"error_description":5})", 404), "error NETWORK_ERROR", failed},
      {"HTML body logs an empty body", status_reply(404, {}, "<html>no</html>"), "error NETWORK_ERROR",
       failed + "404 Not Found, body="},
      {"403 without body", status_reply(403), "error FORBIDDEN", failed + "403 Forbidden, body="},
      {"429", status_reply(429), "error NETWORK_ERROR", failed + "429 Too Many Requests"},
      {"503", status_reply(503), "error NETWORK_ERROR", failed + "503 Service Unavailable"},
      {"2xx plain text", status_reply(200, {}, "fine"), "error PARSE_ERROR", unreadable},
      {"2xx empty body", status_reply(200), "error PARSE_ERROR", unreadable},
      {"2xx body cut short", cut, "error PARSE_ERROR", unreadable},
  };
  for (const Case& c : cases) {
    VkelmLog::get().clear();
    server_.route(kProbe, c.reply);
    EXPECT_EQ(text_of(get()), c.answer) << c.name;
    const auto lines = VkelmLog::get().with("vKelm account");
    if (c.log.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.name;
      EXPECT_NE(lines[0].find(c.log), std::string::npos) << c.name << ": " << lines[0];
      if (c.log.ends_with("body=")) {
        EXPECT_TRUE(lines[0].ends_with("body=")) << lines[0];
      }
    }
  }
  const RecordedRequest sent = requests_to(kProbe).back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.header("Authorization"), "Bearer at-1");
  EXPECT_EQ(sent.host(), platform_host());
  EXPECT_EQ(sent.sni, platform_host());
  EXPECT_FALSE(sent.header("Content-Type"));
}

TEST_F(VkelmRequestTest, WithoutAUsableSessionNothingIsSent) {
  start_with(AccountInfo::default_store());
  AccountInfo expired = signed_in_store();
  expired.vkelm_session = VkelmSession{"", std::nullopt};
  AccountInfo no_linked_token = signed_in_store();
  no_linked_token.vkelm_session.reset();
  no_linked_token.players[0].access_token.reset();
  AccountInfo linked_unknown = signed_in_store();
  linked_unknown.vkelm_session.reset();
  linked_unknown.vkelm_account->player_id = "nobody";
  struct Case {
    const char* name;
    AccountInfo store;
    std::string answer;
  };
  for (const Case& c : {Case{"no account", AccountInfo::default_store(), "error NOT_FOUND"},
                        Case{"session token empty", expired, "error EXPIRED"},
                        Case{"linked player without a token", no_linked_token, "error EXPIRED"},
                        Case{"linked player missing", linked_unknown, "error EXPIRED"}}) {
    replace_store(c.store);
    EXPECT_EQ(text_of(get()), c.answer) << c.name;
    EXPECT_EQ(text_of(run(vkelm_post_json(handle_, kProbe, json::Value::object()))), c.answer) << c.name;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(expiry_events(), 0u);
  EXPECT_TRUE(VkelmLog::get().with("vKelm").empty());
}

TEST_F(VkelmRequestTest, TheLinkedPlayersTokenServesWithoutASession) {
  AccountInfo store = signed_in_store("player-token", std::nullopt);
  store.vkelm_session.reset();
  start_with(store);
  server_.route(kProbe, json_reply("[]"));
  EXPECT_EQ(text_of(get()), "[]");
  EXPECT_EQ(requests_to(kProbe).at(0).header("Authorization"), "Bearer player-token");
}

TEST_F(VkelmRequestTest, ARefusedConnectionIsANetworkErrorWithItsWarning) {
  start_with(signed_in_store());
  server_.stop();
  EXPECT_EQ(text_of(get()), "error NETWORK_ERROR");
  const auto lines = VkelmLog::get().with("VKELM request failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("VKELM request failed (timeout: false, connect: true): "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("at-1"), std::string::npos);
}

// A failure says whether the request went out: a caller that must not make a change twice only
// gives up on a request the platform never had to act on.
TEST_F(VkelmRequestTest, AFailureSaysWhetherTheRequestWentOut) {
  start_with(signed_in_store());
  AccountInfo expired = signed_in_store();
  expired.vkelm_session = VkelmSession{"", std::nullopt};
  Reply dropped;
  dropped.no_answer = true;
  const auto refused_token = [](const RecordedRequest&) { return json_reply(R"({"detail":"old token"})", 401); };
  struct Case {
    const char* name;
    AccountInfo store;
    Reply token;
    std::function<Reply(const RecordedRequest&)> probe;
    std::string error;
    bool sent;
    std::size_t probes;
  };
  const std::vector<Case> cases = {
      {"no account", AccountInfo::default_store(), json_reply("{}"), refused_token, "NOT_FOUND", false, 0},
      {"no access token", expired, json_reply("{}"), refused_token, "EXPIRED", false, 0},
      {"refused, and the renewal refused", signed_in_store(), json_reply(R"({"error":"invalid_grant"})", 400),
       refused_token, "EXPIRED", false, 1},
      {"refused, and the renewal unanswered", signed_in_store(), status_reply(500), refused_token, "NETWORK_ERROR",
       false, 1},
      {"read, then dropped unanswered", signed_in_store(), json_reply("{}"),
       [dropped](const RecordedRequest&) { return dropped; }, "NETWORK_ERROR", true, 1},
      {"the resend dropped unanswered", signed_in_store(), json_reply(R"({"access_token":"at-2"})"),
       [dropped](const RecordedRequest& r) {
         return r.header("Authorization") == "Bearer at-1" ? json_reply("{}", 401) : dropped;
       },
       "NETWORK_ERROR", true, 2},
  };
  const auto send = [this] {
    return run(vkelm_authorized_request_with_client(handle_, handle_.state<tasks::net::HttpClient>(),
                                                    vkelm_request_builder("POST", kProbe, json::Value::object())));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replace_store(c.store);
    server_.clear_requests();
    server_.route("/oauth/token", c.token);
    server_.route(kProbe, c.probe);
    auto answer = send();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.error);
    EXPECT_EQ(answer.error().sent, c.sent);
    EXPECT_EQ(requests_to(kProbe).size(), c.probes) << "a change goes out once a send";
  }
  replace_store(signed_in_store());
  server_.stop();
  auto unreachable = send();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "NETWORK_ERROR");
  EXPECT_FALSE(unreachable.error().sent) << "nobody listens";
}

TEST_F(VkelmRequestTest, TheWholeLimitEndsASilentHeadAndAStalledBody) {
  start_with(signed_in_store());
  Reply silent = json_reply("{}");
  silent.head_delay = std::chrono::seconds(50);
  server_.route(kProbe, silent);
  const auto asked = [this] { return requests_to(kProbe).size() == 1; };
  EXPECT_EQ(text_of(run_past_limit(vkelm_get_json_value(handle_, kProbe), asked)), "error NETWORK_ERROR");
  auto warnings = VkelmLog::get().with("VKELM request failed (timeout: true");
  EXPECT_EQ(warnings.size(), 1u);

  VkelmLog::get().clear();
  Reply stalled = json_reply(R"({"long":"answer"})");
  stalled.stall_after = 4;
  server_.route(kProbe, stalled);
  server_.clear_requests();
  // The head and the first bytes are in well before the client's own 10 s read limit.
  const auto reading = [&] {
    if (requests_to(kProbe).size() != 1) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
  };
  EXPECT_EQ(text_of(run_past_limit(vkelm_get_json_value(handle_, kProbe), reading)), "error PARSE_ERROR");
  EXPECT_EQ(VkelmLog::get().with("vKelm account JSON parse failed").size(), 1u);
  EXPECT_TRUE(VkelmLog::get().with("VKELM request failed").empty());
}

// The token endpoint's answers to the refresh after a first 401.
TEST_F(VkelmRequestTest, ARefusedTokenIsRefreshedOnceAndTheRequestResent) {
  start_with(signed_in_store());
  struct Case {
    const char* name;
    Reply token;
    std::string answer;
    std::optional<SessionTokens> session;  // none: emptied, saved, announced
  };
  const SessionTokens kept{"at-1", "rt-1"};
  const std::vector<Case> cases = {
      {"good refresh", json_reply(R"({"access_token":"at-2","refresh_token":"rt-2"})"), R"({"sent":2})",
       SessionTokens{"at-2", "rt-2"}},
      {"no refresh token in the answer", json_reply(R"({"access_token":"at-2"})"), R"({"sent":2})",
       SessionTokens{"at-2", "rt-1"}},
      {"empty refresh token in the answer", json_reply(R"({"access_token":"at-2","refresh_token":""})"),
       R"({"sent":2})", SessionTokens{"at-2", "rt-1"}},
      {"invalid_grant 400", json_reply(R"({"error":"invalid_grant"})", 400), "error EXPIRED", std::nullopt},
      {"access_denied 401", json_reply(R"({"error":"access_denied"})", 401), "error EXPIRED", std::nullopt},
      {"invalid_grant 500", json_reply(R"({"error":"invalid_grant"})", 500), "error NETWORK_ERROR", kept},
      {"error body not JSON", status_reply(400, {}, "nope"), "error NETWORK_ERROR", kept},
      {"2xx that is no token record", json_reply(R"({"token":"x"})"), "error NETWORK_ERROR", kept},
  };
  for (const Case& c : cases) {
    replace_store(signed_in_store());
    server_.clear_requests();
    const std::size_t events_before = expiry_events();
    VkelmLog::get().clear();
    server_.route("/oauth/token", c.token);
    server_.route(kProbe, [](const RecordedRequest& r) {
      if (r.header("Authorization") == "Bearer at-1") return json_reply(R"({"detail":"old token"})", 401);
      return json_reply(R"({"sent":2})");
    });
    EXPECT_EQ(text_of(run(vkelm_post_json(handle_, kProbe, json::Value::object({{"a", 1}})))), c.answer) << c.name;
    const auto probes = requests_to(kProbe);
    ASSERT_EQ(probes.size(), c.answer == R"({"sent":2})" ? 2u : 1u) << c.name;
    for (const auto& probe : probes) {
      EXPECT_EQ(probe.body, R"({"a":1})") << c.name;
      EXPECT_EQ(probe.header("Content-Type"), "application/json") << c.name;
    }
    if (probes.size() == 2) {
      EXPECT_EQ(probes[1].header("Authorization"), "Bearer at-2") << c.name;
    }
    ASSERT_EQ(requests_to("/oauth/token").size(), 1u) << c.name;
    const AccountInfo memory = stored();
    const AccountInfo file = on_disk();
    if (c.session) {
      EXPECT_EQ(memory.vkelm_session, (VkelmSession{c.session->access_token, c.session->refresh_token})) << c.name;
      EXPECT_EQ(memory.players[0].access_token, c.session->access_token) << c.name;
      EXPECT_EQ(memory.players[0].refresh_token, c.session->refresh_token) << c.name;
      EXPECT_EQ(file.vkelm_session, memory.vkelm_session) << c.name;
      EXPECT_EQ(expiry_events(), events_before) << c.name;
    } else {
      EXPECT_EQ(memory.vkelm_session, (VkelmSession{"", std::nullopt})) << c.name;
      EXPECT_EQ(memory.players[0].access_token, "") << c.name;
      EXPECT_EQ(memory.players[0].refresh_token, std::nullopt) << c.name;
      EXPECT_EQ(file.vkelm_session, memory.vkelm_session) << c.name;
      EXPECT_EQ(expiry_events(), events_before + 1) << c.name;
      EXPECT_EQ(VkelmLog::get().with("vKelm session expired; browser reauthentication required").size(), 1u)
          << c.name;
      // From now on: EXPIRED at once, nothing sent, nothing announced again.
      server_.clear_requests();
      EXPECT_EQ(text_of(get()), "error EXPIRED") << c.name;
      EXPECT_TRUE(server_.requests().empty()) << c.name;
      EXPECT_TRUE(run(ensure_vkelm_access_token(handle_, std::nullopt)).error().message == "EXPIRED") << c.name;
      EXPECT_EQ(expiry_events(), events_before + 1) << c.name;
    }
    for (const std::string& line : VkelmLog::get().all()) {
      EXPECT_EQ(line.find("rt-1"), std::string::npos) << line;
      EXPECT_EQ(line.find("at-2"), std::string::npos) << line;
    }
  }
}

TEST_F(VkelmRequestTest, ASecondRefusalIsAnsweredAsItCame) {
  start_with(signed_in_store());
  server_.route(kProbe, json_reply(R"({"detail":"still refused"})", 401));
  EXPECT_EQ(text_of(get()), "error still refused");
  EXPECT_EQ(requests_to(kProbe).size(), 2u);
  EXPECT_EQ(requests_to("/oauth/token").size(), 1u);
  server_.clear_requests();
  server_.route(kProbe, status_reply(401));
  EXPECT_EQ(text_of(get()), "error EXPIRED");
  EXPECT_EQ(requests_to(kProbe).size(), 2u);
  // The session stays: only a refused refresh ends it.
  EXPECT_EQ(stored().vkelm_session, (VkelmSession{"at-2", "rt-2"}));
  EXPECT_EQ(expiry_events(), 0u);
}

TEST_F(VkelmRequestTest, WithoutARefreshTokenA401EndsTheSession) {
  start_with(signed_in_store("at-1", std::string()));
  server_.route(kProbe, status_reply(401));
  EXPECT_EQ(text_of(get()), "error EXPIRED");
  EXPECT_TRUE(requests_to("/oauth/token").empty());
  EXPECT_EQ(on_disk().vkelm_session, (VkelmSession{"", std::nullopt}));
  EXPECT_EQ(expiry_events(), 1u);
}

TEST_F(VkelmRequestTest, FiftyRefusedRequestsShareOneExchange) {
  start_with(signed_in_store());
  server_.route(kProbe, [](const RecordedRequest& r) {
    return r.header("Authorization") == "Bearer at-1" ? status_reply(401) : json_reply(R"({"ok":1})");
  });
  std::vector<std::future<utils::Result<json::Value, utils::OlvexError>>> calls;
  // Fifty connections are opened and kept first: fifty TLS handshakes at once on a loaded
  // machine can outlast the platform's 10 s connect limit, which is not what this measures.
  server_.route("/warm", json_reply("{}"));
  for (int i = 0; i < 50; ++i) {
    calls.push_back(boost::asio::co_spawn(shell_.runtime->executor(), vkelm_get_json_value(handle_, "/warm"),
                                          boost::asio::use_future));
  }
  for (auto& call : calls) (void)call.get();
  calls.clear();
  VkelmLog::get().clear();
  for (int i = 0; i < 50; ++i) {
    calls.push_back(boost::asio::co_spawn(shell_.runtime->executor(), vkelm_get_json_value(handle_, kProbe),
                                          boost::asio::use_future));
  }
  for (auto& call : calls) EXPECT_EQ(text_of(call.get()), R"({"ok":1})");
  EXPECT_TRUE(VkelmLog::get().with("VKELM request failed").empty());
  EXPECT_EQ(requests_to("/oauth/token").size(), 1u);
  EXPECT_EQ(requests_to("/.well-known/openid-configuration").size(), 1u);
}

TEST_F(VkelmRequestTest, ASilentTokenEndpointEndsWithinTheLimitAndFreesTheLock) {
  start_with(signed_in_store());
  Reply silent = json_reply(R"({"access_token":"late"})");
  silent.head_delay = std::chrono::seconds(50);
  server_.route("/oauth/token", silent);
  server_.route(kProbe, status_reply(401));
  auto answer = run_past_limit(vkelm_get_json_value(handle_, kProbe),
                               [this] { return requests_to("/oauth/token").size() == 1; });
  EXPECT_EQ(text_of(answer), "error NETWORK_ERROR");
  EXPECT_FALSE(vkelm_session_lock(handle_).locked());
  EXPECT_EQ(stored().vkelm_session, (VkelmSession{"at-1", "rt-1"}));
  server_.route("/oauth/token", json_reply(R"({"access_token":"at-3"})"));
  auto renewed = run(ensure_vkelm_access_token(handle_, std::nullopt));
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_EQ(renewed->access_token, "at-3");
}

TEST_F(VkelmRequestTest, AStaleTokenFindsTheRenewedOneWithoutAnExchange) {
  start_with(signed_in_store("at-5", std::string("rt-5")));
  auto found = run(ensure_vkelm_access_token(handle_, std::string("at-4")));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (SessionTokens{"at-5", "rt-5"}));
  EXPECT_TRUE(server_.requests().empty());
  // Asked without a stale token, it always renews.
  auto renewed = run(ensure_vkelm_access_token(handle_, std::nullopt));
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->access_token, "at-2");
}

TEST_F(VkelmRequestTest, WithoutTheBuiltInServerEntryTheRefreshIsNotFound) {
  start_with(signed_in_store());
  AccountInfo store = signed_in_store();
  store.auth_servers.clear();
  replace_store(store);
  server_.route(kProbe, status_reply(401));
  EXPECT_EQ(text_of(get()), "error NOT_FOUND");
  EXPECT_EQ(stored().vkelm_session, (VkelmSession{"at-1", "rt-1"}));
}

TEST_F(VkelmRequestTest, AFailedSaveOfTheExpiryAnswersItsTextAndAnnouncesNothing) {
  start_with(signed_in_store());
  utils::StepFaultFileOps faulty(1, utils::StepFaultFileOps::Mode::Stop);
  handle_.state<AccountSite>().ops = &faulty;
  auto ended = handle_vkelm_session_expired(handle_);
  handle_.state<AccountSite>().ops = &utils::system_file_ops();
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error().message, "EXPIRED");
  EXPECT_EQ(expiry_events(), 0u);
  EXPECT_TRUE(VkelmLog::get().with("vKelm session expired").empty());
  EXPECT_EQ(on_disk().vkelm_session, (VkelmSession{"at-1", "rt-1"})) << "the file stays whole and as it was";
}

// oauthlib's token endpoint judges the form the refresh posts.
TEST_F(VkelmRequestTest, OauthlibsTokenEndpointAcceptsTheRefreshForm) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (test::command_output(python + " -c 'import oauthlib; print(1)' 2>/dev/null") != "1\n") {
    GTEST_SKIP() << "python3-oauthlib is not installed";
  }
  start_with(signed_in_store());
  ASSERT_TRUE(run(ensure_vkelm_access_token(handle_, std::nullopt)));
  const std::string body = requests_to("/oauth/token").at(0).body;
  const test::TempDir dir;
  const auto judge = [&](const std::string& form) {
    const json::Value known = json::Value::object({{"body", json::Value(form)},
                                                   {"client_id", json::Value(std::string(kPlatformClientId))},
                                                   {"client_secret", json::Value(std::string(kPlatformClientSecret))},
                                                   {"refresh_token", json::Value("rt-1")},
                                                   {"scope", json::Value(std::string(authlib_injector::kOpenIdScope))}});
    std::ofstream(dir.path() / "case.json", std::ios::binary) << json::to_compact_string(known);
    const std::string printed = test::command_output(python + " '" + (test::peers_folder() / "oauth_refresh_grant.py").string() +
                                                     "' '" + (dir.path() / "case.json").string() + "'");
    auto answer = json::parse(printed);
    EXPECT_TRUE(answer) << printed;
    return answer ? *answer : json::Value();
  };
  const json::Value accepted = judge(body);
  EXPECT_EQ(json::to_compact_string(*accepted.find("status")), "200") << json::to_compact_string(accepted);
  std::string changed = body;
  const auto at = changed.find("refresh_token=rt-1");
  ASSERT_NE(at, std::string::npos) << body;
  changed.replace(at, std::string("refresh_token=rt-1").size(), "refresh_token=rt-9");
  const json::Value refused = judge(changed);
  EXPECT_EQ(json::to_compact_string(*refused.find("status")), "400");
  EXPECT_EQ(json::to_compact_string(refused), R"({"status":400,"body":{"error":"invalid_grant"}})");
}

}  // namespace
}  // namespace olvex::account::helpers::vkelm
