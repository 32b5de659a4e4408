// The device-code poll in virtual time against a scripted token endpoint: its pace, its ends,
// the cancel flag, and what the provider records read.

#include <gtest/gtest.h>

#include <thread>

#include "account/account_state.hpp"
#include "account/device_code.hpp"
#include "account/login_commands.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/api.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {
namespace {

using test::http::json_reply;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;

Reply oauth_error(const std::string& error) { return json_reply(R"({"error":")" + error + R"("})", 400); }
const Reply kTokens = json_reply(R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");

class DeviceCodePollTest : public ::testing::Test {
 protected:
  DeviceCodePollTest() : app_(shell_.build()), time_(*shell_.runtime) {
    auto app = app_.handle();
    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    app.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
    app.managed().emplace<ManagedAccountInfo>();
    app.manage(LoginTime{&time_, &time_});
    register_login_commands(registry_);
  }

  DeviceAuthResponseInfo info(std::optional<std::uint64_t> interval, std::uint64_t expires_in = 900) {
    DeviceAuthResponseInfo i;
    i.device_code = "dc";
    i.user_code = "UC";
    i.verification_uri = "https://x";
    i.interval = interval;
    i.expires_in = expires_in;
    return i;
  }
  tasks::net::Request token_request() {
    return form_post(utils::url::Url::parse(server_.url("/token")).value(),
                     {{"device_code", "dc"}, {"grant_type", std::string(kDeviceCodeGrant)}});
  }
  struct Outcome {
    std::string result;  // "tokens" or the error text
    std::chrono::seconds waited{0};
  };
  Outcome poll(DeviceAuthResponseInfo i) {
    const auto start = time_.now();
    auto joined = shell_.runtime->block_on(device_code_poll(std::move(i), token_request(), app_.handle()));
    EXPECT_TRUE(joined);
    Outcome out;
    out.result = *joined ? std::string("tokens") : joined->error().message;
    out.waited = std::chrono::duration_cast<std::chrono::seconds>(time_.now() - start);
    EXPECT_FALSE(flag()) << "the flag is cleared on every end";
    return out;
  }
  bool flag() { return app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing; }

  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  runtime::VirtualTime time_;
  shell::CommandRegistry registry_;
};

TEST_F(DeviceCodePollTest, ThePaceFollowsTheAnswers) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> interval;
    std::vector<Reply> replies;
    std::string result;
    std::chrono::seconds waited;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"default interval", std::nullopt, {oauth_error("authorization_pending"), oauth_error("authorization_pending"), kTokens},
       "tokens", std::chrono::seconds(10), 3},
      {"interval zero", 0, {oauth_error("authorization_pending"), kTokens}, "tokens", std::chrono::seconds(0), 2},
      {"slow down twice then a server error", 5,
       {oauth_error("slow_down"), oauth_error("slow_down"), status_reply(503), kTokens}, "tokens",
       std::chrono::seconds(10 + 15 + 20), 4},
      {"server error caps at thirty", 35, {status_reply(503), kTokens}, "tokens", std::chrono::seconds(30), 2},
      {"access denied", 5, {oauth_error("access_denied")}, "CANCELLED", std::chrono::seconds(0), 1},
      {"expired token", 5, {oauth_error("expired_token")}, "EXPIRED", std::chrono::seconds(0), 1},
      {"other grant error", 5, {oauth_error("invalid_grant")}, "NETWORK_ERROR", std::chrono::seconds(0), 1},
      {"400 without JSON", 5, {status_reply(400, {}, "nope")}, "PARSE_ERROR", std::chrono::seconds(0), 1},
      {"401", 5, {status_reply(401)}, "NETWORK_ERROR", std::chrono::seconds(0), 1},
      {"200 holding only an error", 5, {json_reply(R"({"error":"authorization_pending"})")}, "PARSE_ERROR",
       std::chrono::seconds(0), 1},
      {"camelCase tokens", 5, {json_reply(R"({"accessToken":"a","refreshToken":"r","idToken":"i"})")}, "tokens",
       std::chrono::seconds(0), 1},
      {"both spellings", 5, {json_reply(R"({"access_token":"a","accessToken":"b"})")}, "PARSE_ERROR",
       std::chrono::seconds(0), 1},
  };
  for (const Case& c : cases) {
    server_.clear_requests();
    server_.route("/token", sequence(c.replies));
    const Outcome out = poll(info(c.interval));
    EXPECT_EQ(out.result, c.result) << c.name;
    EXPECT_EQ(out.waited, c.waited) << c.name;
    EXPECT_EQ(server_.request_count("/token"), c.requests) << c.name;
  }
  const auto sent = server_.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().body, "device_code=dc&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  EXPECT_EQ(sent.back().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(DeviceCodePollTest, ExpiryIsCheckedAfterAnAnswerThatAsksToWait) {
  server_.route("/token", oauth_error("authorization_pending"));
  const Outcome out = poll(info(5, 12));
  EXPECT_EQ(out.result, "EXPIRED");
  EXPECT_EQ(out.waited, std::chrono::seconds(15));
  EXPECT_EQ(server_.request_count("/token"), 4u) << "requests at 0, 5, 10 and 15 s";

  // A huge lifetime is capped, so the poll still ends.
  server_.clear_requests();
  const Outcome capped = poll(info(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(capped.result, "EXPIRED");
  EXPECT_LE(capped.waited, std::chrono::seconds(2 * kLongestDeviceCodeSeconds));
}

TEST_F(DeviceCodePollTest, ACancelDuringTheWaitEndsThePollWithoutAnotherRequest) {
  server_.route("/token", [this](const test::http::RecordedRequest&) {
    // The page cancels while the poll waits for its next attempt.
    app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing = false;
    return oauth_error("authorization_pending");
  });
  const Outcome out = poll(info(5));
  EXPECT_EQ(out.result, "CANCELLED");
  EXPECT_EQ(server_.request_count("/token"), 1u);
}

TEST_F(DeviceCodePollTest, CancelAnswersWhileAPollWaitsOnAStalledServerAndADroppedPollClearsTheFlag) {
  Reply stalled = status_reply(200, {}, std::string(100, 'x'));
  stalled.stall_after = 0;
  server_.route("/token", stalled);
  auto running = shell_.runtime->spawn(device_code_poll(info(5), token_request(), app_.handle()));
  while (server_.request_count("/token") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(flag());

  const shell::CommandRegistration* cancel = registry_.find("cancel_oauth");
  ASSERT_NE(cancel, nullptr);
  shell::Invocation invocation = shell::make_invocation("cancel_oauth", json::Value::object());
  std::vector<std::string> keys;
  shell::CommandContext ctx{app_.handle(), "cancel_oauth", invocation.window_label, invocation.access};
  shell::ArgumentSource source{&invocation, &keys, &ctx};
  EXPECT_TRUE(cancel->run_now(ctx, source)) << "answers at once: no lock is held across the request";
  EXPECT_FALSE(flag());

  app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing = true;
  running.abort();
  (void)std::move(running).wait();
  EXPECT_FALSE(flag()) << "a dropped poll clears the flag too";
}

TEST(DeviceCodeRecords, InfoIsWrittenWithANullIntervalAndReadWithout) {
  DeviceAuthResponse answer;
  ASSERT_TRUE(codec::decode_text(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":900})",
                                 answer));
  EXPECT_FALSE(answer.interval);
  const DeviceAuthResponseInfo info = device_auth_info(answer, "v");
  EXPECT_EQ(codec::encode_compact(info).value(),
            R"({"deviceCode":"d","userCode":"u","verificationUri":"v","interval":null,"expiresIn":900})");
  DeviceAuthResponseInfo back;
  ASSERT_TRUE(codec::decode_text(R"({"deviceCode":"d","userCode":"u","verificationUri":"v","expiresIn":900})", back));
  EXPECT_EQ(back, info);
  EXPECT_FALSE(codec::decode_text(R"({"device_code":"d","user_code":"u","verification_uri":"v"})", answer))
      << "expires_in is required";
}

}  // namespace
}  // namespace olvex::account
