// The sign-in commands through `olvex host`, against one TLS fake that plays an authentication
// server, the injector's release site, Microsoft's identity platform, Xbox Live and the
// Minecraft services.

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/host_driver.hpp"
#include "support/http/test_ca.hpp"
#include "support/digest.hpp"
#include "support/http/test_server.hpp"
#include "support/loopback_endpoints.hpp"
#include "support/test_data.hpp"
#include "utils/json/value.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::HostDriver;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;

// Walks through one continuous sign-in story against a single fake server that stands for many
// hosts and tells requests apart by path. The launcher reaches it because OLVEX_CONNECT_TO
// redirects the host names and OLVEX_CA_FILE names the certificate authority behind its
// certificate. The steps depend on their order: the server is added, a password player and a
// Microsoft player are signed in, then deleting the server removes the first of them. At the end
// the test inspects the files and output the launcher left behind.
constexpr const char* kCampus = "auth.campus.test";

json::Value args(std::initializer_list<std::pair<std::string, json::Value>> members) {
  return json::Value::object(members);
}

// The one list of names used both for the fake's TLS options and for the redirections. A host
// missing here would be neither named by the fake nor routed to loopback.
std::vector<std::string> every_host() {
  std::vector<std::string> hosts = test::endpoint_host_names();
  hosts.push_back(kCampus);
  return hosts;
}

// The options keep a pointer to the authority, so it has to outlive the server built from them;
// the test declares it first for that reason.
test::http::TestServer::Options tls_options(const test::http::TestCertificateAuthority& ca) {
  test::http::TestServer::Options options;
  options.ca = &ca;
  options.names = every_host();
  return options;
}

// Takes the bare fixture name: "xsts-auth-xboxlive-com__xsts-authorize" is read from
// auth/microsoft/ with ".json" appended.
std::string microsoft_fixture(const std::string& name) {
  return test::read_data_file("auth/microsoft/" + name + ".json");
}

TEST(LoginHostTest, ServersPasswordAndMicrosoftSignInsAndCancelAnswerThroughTheHost) {
  test::http::TestCertificateAuthority ca;
  test::http::TestServer fake(tls_options(ca));
  const std::string api = std::string("https://") + kCampus + "/api/yggdrasil";
  const std::string skin = test::read_data_file("../../assets/skins/alex.png");
  const std::string jar = "not really a jar, but verified";

  // The header gives the API root as a path relative to the host. That is how the bare host name
  // typed later leads to the address already stored, and so to DUPLICATE.
  fake.route("/", status_reply(200).header("X-Authlib-Injector-API-Location", "/api/yggdrasil"));
  fake.route("/api/yggdrasil", json_reply(R"({"meta":{"serverName":"Campus","feature.non_email_login":true}})"));
  // Matches the raw body text, so it depends on the launcher sending JSON without a space after
  // the colon. Any other password gets 403, which the command reports as INVALID.
  fake.route("/api/yggdrasil/authserver/authenticate", [](const RecordedRequest& r) {
    if (r.body.find("\"password\":\"pw\"") == std::string::npos) return json_reply("{}", 403);
    return json_reply(R"({"accessToken":"at","selectedProfile":{"id":"0f8fad5bd9cb469fa16570867728950e","name":"Al"}})");
  });
  fake.route("/api/yggdrasil/sessionserver/session/minecraft/profile/0f8fad5bd9cb469fa16570867728950e",
             json_reply(R"({"id":"0f8fad5bd9cb469fa16570867728950e","name":"Al"})"));
  // The checksum is computed from the same bytes that /agent.jar serves, so changing the text of
  // jar keeps the release verifiable. The download address uses the campus host because that name
  // is redirected to the fake.
  fake.route("/artifact/latest.json",
             json_reply(R"({"version":"1.2.5","download_url":"https://)" + std::string(kCampus) +
                        R"(/agent.jar","checksums":{"sha256":")" + test::sha256_hex(jar) + R"("}})"));
  fake.route("/agent.jar", status_reply(200, {}, jar));
  fake.route("/consumers/oauth2/v2.0/devicecode",
             json_reply(R"({"device_code":"DC","user_code":"USER-CODE","verification_uri":"https://v.test",)"
                        R"("expires_in":900,"interval":0})"));
  // The first poll is told to go on waiting and the second receives the tokens; the interval of 0
  // above asks for no pause between them. The request count of 2 further down confirms both polls
  // took place.
  fake.route("/consumers/oauth2/v2.0/token",
             sequence({json_reply(R"({"error":"authorization_pending"})", 400),
                       json_reply(microsoft_fixture("login-live-com__microsoft-oauth-token"))}));
  fake.route("/user/authenticate", json_reply(microsoft_fixture("user-auth-xboxlive-com__user-authenticate")));
  fake.route("/xsts/authorize", json_reply(microsoft_fixture("xsts-auth-xboxlive-com__xsts-authorize")));
  fake.route("/authentication/login_with_xbox", json_reply(microsoft_fixture("api-minecraftservices-com__launcher-login")));
  fake.route("/minecraft/profile", json_reply(R"({"id":"e7d501015f383003a85959995366a06a","name":"Example"})"));

  // The process id keeps test processes that run side by side from overwriting each other's
  // certificate.
  const fs::path ca_file = fs::temp_directory_path() / ("olvex-login-ca-" + std::to_string(::getpid()) + ".pem");
  ca.write_certificate(ca_file);
  std::string connect_to;
  for (const std::string& host : every_host()) {
    connect_to += (connect_to.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(fake.port());
  }
  HostDriver::Options options;
  options.env = {{"OLVEX_CONNECT_TO", connect_to}, {"OLVEX_CA_FILE", ca_file.string()}};
  HostDriver host(options);

  auto added = host.call("add_auth_server", args({{"authUrl", json::Value(api)}}));
  ASSERT_TRUE(added.ok) << json::to_compact_string(added.value);
  auto listed = host.call("retrieve_auth_server_list");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value.as_array().back().find("name")->as_string(), "Campus");
  auto fetched = host.call("fetch_auth_server", args({{"url", json::Value(kCampus)}}));
  EXPECT_EQ(fetched.value.as_string(), "DUPLICATE") << "the typed host names the stored API root";

  auto wrong = host.call("add_player_3rdparty_password", args({{"authServerUrl", json::Value(api)},
                                                               {"username", json::Value("al@campus")},
                                                               {"password", json::Value("nope")}}));
  EXPECT_EQ(wrong.value.as_string(), "INVALID");
  auto password = host.call("add_player_3rdparty_password", args({{"authServerUrl", json::Value(api)},
                                                                  {"username", json::Value("al@campus")},
                                                                  {"password", json::Value("pw")}}));
  ASSERT_TRUE(password.ok) << json::to_compact_string(password.value);
  // The reply already named its selectedProfile, so the command has no profiles to offer for a
  // choice; the listing below shows that the player was stored.
  EXPECT_EQ(json::to_compact_string(password.value), "[]");

  auto code = host.call("fetch_oauth_code", args({{"serverType", json::Value("microsoft")},
                                                  {"authServerUrl", json::Value("")}}));
  ASSERT_TRUE(code.ok) << json::to_compact_string(code.value);
  EXPECT_EQ(code.value.find("userCode")->as_string(), "USER-CODE");
  // The complete answer of fetch_oauth_code is handed back as authInfo, so the fields of that
  // answer must remain acceptable as input here.
  auto microsoft = host.call("add_player_oauth", args({{"serverType", json::Value("microsoft")},
                                                       {"authInfo", code.value},
                                                       {"authServerUrl", json::Value("")}}));
  ASSERT_TRUE(microsoft.ok) << json::to_compact_string(microsoft.value);
  EXPECT_EQ(fake.request_count("/consumers/oauth2/v2.0/token"), 2u) << "pending, then approved";

  // With no sign-in under way, cancelling still succeeds and answers null.
  auto cancelled = host.call("cancel_oauth");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());

  auto players = host.call("retrieve_player_list");
  ASSERT_TRUE(players.ok);
  ASSERT_EQ(players.value.as_array().size(), 2u);
  EXPECT_EQ(players.value.as_array()[0].find("name")->as_string(), "Al");
  EXPECT_EQ(players.value.as_array()[1].find("name")->as_string(), "Example");

  // The id is taken now because the player can no longer be listed once its server is deleted.
  const std::string al_id = players.value.as_array()[0].find("id")->as_string();
  auto deleted = host.call("delete_auth_server", args({{"url", json::Value(api)}}));
  ASSERT_TRUE(deleted.ok) << json::to_compact_string(deleted.value);
  auto relogin = host.call("relogin_player_3rdparty_password",
                           args({{"playerId", json::Value(al_id)}, {"password", json::Value("pw")}}));
  EXPECT_EQ(relogin.value.as_string(), "NOT_FOUND") << "the server's players went with it";
  // The code was already used for the Microsoft sign-in, but the answer is about the missing
  // player rather than about the code.
  auto relogin_oauth = host.call("relogin_player_oauth", args({{"playerId", json::Value(al_id)}, {"authInfo", code.value}}));
  EXPECT_EQ(relogin_oauth.value.as_string(), "NOT_FOUND");

  const fs::path data = fs::path(host.home().environment().at("XDG_DATA_HOME")) / "Olvex";
  std::ifstream in(data / "authlib-injector.jar", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), jar) << "the verified release was written";
  for (const std::string& line : host.lines()) {
    EXPECT_EQ(line.find("Authlib-Injector"), std::string::npos) << "standard output carries answers only";
  }
  // Counterpart of the loop above: the download message has to appear on standard error, so its
  // absence from standard output is not just a message that was never written.
  EXPECT_NE(host.err_text().find("Authlib-Injector new version downloading: 1.2.5"), std::string::npos);
  // The password is searched for with its quotes, since the two letters alone could turn up in
  // unrelated text.
  for (const char* secret : {"\"pw\"", "USER-CODE"}) {
    EXPECT_EQ(host.err_text().find(secret), std::string::npos) << secret;
  }
  fs::remove(ca_file);
}

}  // namespace
}  // namespace olvex::account
