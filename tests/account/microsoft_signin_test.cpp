// The Microsoft sign-in against TLS fakes of the identity platform, Xbox Live, XSTS and the
// Minecraft services, answering with recorded bodies of those services.

#include <gtest/gtest.h>

#include <csignal>

#include "account/account_state.hpp"
#include "account/login_commands.hpp"
#include "account/microsoft_signin.hpp"
#include "shell/clipboard.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "runtime/virtual_time.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/multipart_reader.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"
#include "utils/image/png_encode.hpp"

namespace olvex::account::microsoft {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::sequence;
using test::http::status_reply;

std::string fixture(const std::string& name) { return test::read_data_file("auth/microsoft/" + name + ".json"); }

std::string skin_png() {
  const auto image = account::testing::opaque(64, 64);
  auto png = utils::image::encode_png_texture(image.pixels(), 64, 64).value();
  return std::string(png.begin(), png.end());
}

class MicrosoftSignInTest : public ::testing::Test {
 protected:
  MicrosoftSignInTest() : server_(options()), app_(shell_.build()), time_(*shell_.runtime) {
    // The TLS fake writes with SSL_write; a client that has stopped reading must not end the
    // test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    register_login_commands(registry_);
    ca_.write_certificate(shell_.home.path() / "ca.pem");
    for (const char* name : {"steve", "alex"}) {
      const std::string file = std::string(name) + ".png";
      account::testing::write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                                   test::read_data_file("../../assets/skins/" + file));
    }
    utils::addresses::Endpoints table;
    table.microsoft_login = "https://login.test";
    table.xbox_user_auth = "https://user.xbox.test";
    table.xbox_xsts = "https://xsts.xbox.test";
    table.minecraft_services = "https://services.test";
    utils::addresses::override_endpoints(table);
    tasks::net::ClientOptions client;
    tasks::net::Routing routing;
    for (const char* host : {"login.test", "user.xbox.test", "xsts.xbox.test", "services.test", "textures.test"}) {
      routing.connect_to.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(server_.port()));
    }
    routing.extra_ca_file = shell_.home.path() / "ca.pem";
    client.routing = routing;
    auto app = app_.handle();
    app.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(client)).value());
    app.managed().emplace<launcher_config::ManagedLauncherConfig>();
    app.managed().emplace<launcher_config::LauncherConfigSite>(
        launcher_config::LauncherConfigSite{config_dir() / "olvex.conf.json", {}});
    app.manage(LoginTime{&time_, &time_});

    std::string profile = fixture("api-minecraftservices-com__minecraft-profile");
    profile.replace(profile.find("http://textures.minecraft.net"), std::string("http://textures.minecraft.net").size(),
                    "https://textures.test");
    server_.route("/consumers/oauth2/v2.0/devicecode",
                  json_reply(R"({"device_code":"DC","user_code":"ABCD-EFGH","verification_uri":"https://login.test/link",)"
                             R"("expires_in":900,"interval":5})"));
    server_.route("/consumers/oauth2/v2.0/token",
                  sequence({json_reply(R"({"error":"authorization_pending"})", 400),
                            json_reply(fixture("login-live-com__microsoft-oauth-token"))}));
    server_.route("/user/authenticate", json_reply(fixture("user-auth-xboxlive-com__user-authenticate")));
    server_.route("/xsts/authorize", [this](const RecordedRequest&) { return xsts_; });
    server_.route("/authentication/login_with_xbox", [this](const RecordedRequest&) { return login_; });
    server_.route("/minecraft/profile", [this, profile](const RecordedRequest&) {
      return profile_.empty() ? json_reply(profile) : json_reply(profile_);
    });
    server_.route("/texture/*", status_reply(200, {}, skin_png()));
    server_.route("*", status_reply(200, {}, skin_png()));
    xsts_ = json_reply(fixture("xsts-auth-xboxlive-com__xsts-authorize"));
    login_ = json_reply(fixture("api-minecraftservices-com__launcher-login"));
  }
  ~MicrosoftSignInTest() override { utils::addresses::override_endpoints({}); }

  test::http::TestServer::Options options() {
    test::http::TestServer::Options o;
    o.ca = &ca_;
    o.names = {"login.test", "user.xbox.test", "xsts.xbox.test", "services.test", "textures.test"};
    return o;
  }
  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }
  void start_with(const std::vector<PlayerInfo>& players) {
    AccountInfo store = AccountInfo::default_store();
    store.players = players;
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
  }
  shell::CommandOutcome call(const std::string& name, json::Value payload) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload));
  }
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }
  std::string chain() {
    OAuthTokens tokens;
    tokens.access_token = "ms-token";
    auto built = shell_.runtime->block_on(microsoft_login_chain(app_.handle(), tokens));
    EXPECT_TRUE(built);
    if (!*built) return built->error().message;
    last_ = **built;
    return "(success)";
  }
  std::optional<RecordedRequest> last_request(const std::string& path) const {
    std::optional<RecordedRequest> found;
    for (const auto& r : server_.requests()) {
      if (r.path == path) found = r;
    }
    return found;
  }

  test::http::TestCertificateAuthority ca_;
  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  runtime::VirtualTime time_;
  shell::CommandRegistry registry_;
  Reply xsts_;
  Reply login_;
  std::string profile_;
  PlayerInfo last_;
};

TEST_F(MicrosoftSignInTest, ADeviceCodeLoginIsPendingThenApprovedAndAddsTheSelectedPlayer) {
  start_with({});
  auto code = call("fetch_oauth_code", json::Value::object({{"serverType", json::Value("microsoft")},
                                                            {"authServerUrl", json::Value("")}}));
  ASSERT_TRUE(code) << error_of(code);
  EXPECT_EQ(json::to_compact_string(*code),
            R"({"deviceCode":"DC","userCode":"ABCD-EFGH","verificationUri":"https://login.test/link","interval":5,)"
            R"("expiresIn":900})");
  EXPECT_EQ(shell::system_clipboard().last_text(), "ABCD-EFGH");
  auto added = call("add_player_oauth", json::Value::object({{"serverType", json::Value("microsoft")},
                                                             {"authInfo", *code},
                                                             {"authServerUrl", json::Value("")}}));
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_EQ(server_.request_count("/consumers/oauth2/v2.0/token"), 2u) << "pending, then approved";
  const AccountInfo saved = read_account_file(app_.handle());
  ASSERT_EQ(saved.players.size(), 1u);
  const PlayerInfo& player = saved.players[0];
  EXPECT_EQ(player.id, "Example:MICROSOFT:e7d50101-5f38-3003-a859-59995366a06a");
  EXPECT_EQ(player.player_type, PlayerType::Microsoft);
  EXPECT_EQ(player.auth_account, "Example");
  EXPECT_TRUE(player.refresh_token.has_value());
  ASSERT_EQ(player.textures.size(), 1u);
  EXPECT_FALSE(player.textures[0].preset);
  EXPECT_EQ(app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value()->states.shared.selected_player_id,
            player.id);
  // Four requests after the token, none to an entitlement endpoint.
  for (const char* path : {"/user/authenticate", "/xsts/authorize", "/authentication/login_with_xbox",
                           "/minecraft/profile"}) {
    EXPECT_EQ(server_.request_count(path), 1u) << path;
  }
  EXPECT_EQ(last_request("/authentication/login_with_xbox")->body,
            R"({"identityToken":"XBL3.0 x=34534534535345345;eyJhbGciOiJIUzI1NiJ9.eyJoaSI6Im5pY2UgdHJ5LCBub3RoaW5nIGhlcmUifQ.KpPfZ_Y7rcO6oFY6hJvV-Dyd7xVaxrb5NamrA64du0k"})");
  EXPECT_EQ(last_request("/consumers/oauth2/v2.0/token")->body.find("device_code=DC"), std::string("client_id=").size() +
                                                                                         kMicrosoftClientId.size() + 1);

  server_.route("/consumers/oauth2/v2.0/token", json_reply(fixture("login-live-com__microsoft-oauth-token")));
  EXPECT_EQ(error_of(call("add_player_oauth", json::Value::object({{"serverType", json::Value("microsoft")},
                                                                   {"authInfo", *code},
                                                                   {"authServerUrl", json::Value("")}}))),
            "DUPLICATE");
  EXPECT_EQ(read_account_file(app_.handle()).players.size(), 1u);
  EXPECT_EQ(error_of(call("fetch_oauth_code", json::Value::object({{"serverType", json::Value("offline")},
                                                                   {"authServerUrl", json::Value("")}}))),
            "INVALID");
}

TEST_F(MicrosoftSignInTest, AClipboardThatCannotBeWrittenDoesNotStopTheSignIn) {
  start_with({});
  // A display, but neither wl-copy nor xclip to reach it.
  test::TempDir no_programs("olvex-no-clipboard");
  const test::ScopedEnvironment env(
      {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", std::nullopt}, {"PATH", no_programs.path().string()}});
  ASSERT_FALSE(shell::SystemClipboard().write_text("x")) << "the clipboard must fail for this test";
  auto code = call("fetch_oauth_code", json::Value::object({{"serverType", json::Value("microsoft")},
                                                            {"authServerUrl", json::Value("")}}));
  ASSERT_TRUE(code) << error_of(code);
  EXPECT_EQ(code->find("userCode")->as_string(), "ABCD-EFGH");
}

TEST_F(MicrosoftSignInTest, AFailedOrOvertakenSignInStoresNothing) {
  start_with({});
  DeviceAuthResponseInfo info;
  info.device_code = "DC";
  info.user_code = "U";
  info.verification_uri = "https://v";
  info.interval = 0;
  info.expires_in = 900;
  const json::Value auth = codec::encode_value(info).value();
  xsts_ = json_reply(R"({"XErr":2148916233})", 401);
  EXPECT_EQ(error_of(call("add_player_oauth", json::Value::object({{"serverType", json::Value("microsoft")},
                                                                   {"authInfo", auth},
                                                                   {"authServerUrl", json::Value("")}}))),
            "XSTS_NO_XBOX_ACCOUNT");
  EXPECT_TRUE(read_account_file(app_.handle()).players.empty());
  EXPECT_FALSE(fs::exists(config_dir() / "olvex.conf.json")) << "the configuration was not touched";
  EXPECT_FALSE(app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing);

  // A re-login whose player is deleted while the user approves answers null and stores nothing.
  xsts_ = json_reply(fixture("xsts-auth-xboxlive-com__xsts-authorize"));
  PlayerInfo stored;
  stored.name = "Gone";
  stored.uuid = *utils::Uuid::parse("11111111-2222-3333-4444-555555555555");
  stored.player_type = PlayerType::Microsoft;
  stored.gen_id();
  app_.handle().state<ManagedAccountInfo>().lock().value()->players = {stored};
  server_.route("/consumers/oauth2/v2.0/token", [this](const RecordedRequest&) {
    app_.handle().state<ManagedAccountInfo>().lock().value()->players.clear();
    return json_reply(fixture("login-live-com__microsoft-oauth-token"));
  });
  auto relogin = call("relogin_player_oauth", json::Value::object({{"playerId", json::Value(stored.id)},
                                                                   {"authInfo", auth}}));
  ASSERT_TRUE(relogin) << error_of(relogin);
  EXPECT_TRUE(relogin->is_null());
  EXPECT_TRUE(app_.handle().state<ManagedAccountInfo>().lock().value()->players.empty());
}

TEST_F(MicrosoftSignInTest, TheXboxBodiesAreCompactWithSortedKeys) {
  ASSERT_EQ(chain(), "(success)");
  EXPECT_EQ(last_request("/user/authenticate")->body,
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-token","SiteName":"user.xbox.test"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(last_request("/xsts/authorize")->body,
            R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["eyJhbGciOiJIUzI1NiJ9.eyJoaSI6Im5pY2UgdHJ5LCBub3RoaW5nIGhlcmUifQ.KpPfZ_Y7rcO6oFY6hJvV-Dyd7xVaxrb5NamrA64du0k"]},)"
            R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_FALSE(last_request("/user/authenticate")->header("Content-Type")) << "the Xbox Live bodies go untyped";
  EXPECT_FALSE(last_request("/xsts/authorize")->header("Content-Type"));
  EXPECT_EQ(last_request("/authentication/login_with_xbox")->header("Content-Type"), "application/json");
  EXPECT_EQ(last_request("/minecraft/profile")->header("Authorization"),
            "Bearer eyJhbGciOiJIUzI1NiJ9.eyJoaSI6Im5pY2UgdHJ5LCBub3RoaW5nIGhlcmUifQ.KpPfZ_Y7rcO6oFY6hJvV-Dyd7xVaxrb5NamrA64du0k");
  EXPECT_FALSE(last_.refresh_token) << "input without a refresh token";
  const auto lifetime = last_.access_token_expires->seconds - utils::UtcTime::now().seconds;
  EXPECT_NEAR(static_cast<double>(lifetime), 86400.0, 5.0);
}

TEST_F(MicrosoftSignInTest, XstsRefusalsGiveTheirCodes) {
  struct Case {
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {json_reply(R"({"XErr":2148916233})", 401), "XSTS_NO_XBOX_ACCOUNT"},
      {json_reply(R"({"XErr":2148916238})", 401), "XSTS_CHILD_ACCOUNT"},
      {json_reply(R"({"XErr":2148916230})", 401), "XSTS_UNKNOWN_ERROR"},
      {json_reply(R"({"XErr":2148916227})", 401), "XSTS_BANNED"},
      {json_reply(R"({"XErr":2148916237})", 401), "XSTS_PARENTAL_RESTRICTION"},
      {json_reply(R"({"XErr":5})", 401), "XSTS_UNKNOWN_ERROR"},
      {status_reply(401), "PARSE_ERROR"},
      {json_reply(R"({"Token":"x","DisplayClaims":{"xui":[]}})"), "PARSE_ERROR"},
  };
  for (const Case& c : cases) {
    xsts_ = c.reply;
    EXPECT_EQ(chain(), c.error) << c.reply.body;
  }
  xsts_ = json_reply(R"({"Token":"T","DisplayClaims":{"xui":[{"uhs":"first"},{"uhs":"second"}]}})");
  ASSERT_EQ(chain(), "(success)");
  EXPECT_EQ(last_request("/authentication/login_with_xbox")->body, R"({"identityToken":"XBL3.0 x=first;T"})");
}

TEST_F(MicrosoftSignInTest, TheLoginLifetimeAndTheProfileDecideThePlayer) {
  struct Lifetime {
    std::string body;
    double seconds;
  };
  for (const Lifetime& l : std::vector<Lifetime>{{R"({"access_token":"a"})", 3600},
                                                 {R"({"access_token":"a","expires_in":86400.5})", 3600},
                                                 {R"({"access_token":"a","expires_in":"86400"})", 3600},
                                                 {R"({"access_token":"a","expires_in":-60})", -60},
                                                 {R"({"access_token":"a","expires_in":99999999999999999999})", 3600}}) {
    login_ = json_reply(l.body);
    ASSERT_EQ(chain(), "(success)") << l.body;
    EXPECT_NEAR(static_cast<double>(last_.access_token_expires->seconds - utils::UtcTime::now().seconds), l.seconds, 5.0)
        << l.body;
  }
  login_ = json_reply(R"({"access_token":"a","expires_in":9223372036854775807})");
  ASSERT_EQ(chain(), "(success)") << "a huge lifetime is capped, not an overflow";

  const std::string png = "https://textures.test/t.png";
  struct Profile {
    std::string body;
    std::string result;
    std::vector<std::pair<TextureType, SkinModel>> textures;
  };
  const std::vector<Profile> profiles = {
      {R"({"id":"e7d501015f383003a85959995366a06a","name":"E","skins":[{"state":"INACTIVE","url":")" + png +
           R"("},{"state":"ACTIVE","url":")" + png + R"(","variant":"SLIM"},{"state":"active","url":")" + png + R"("}]})",
       "(success)", {{TextureType::Skin, SkinModel::Slim}}},
      {R"({"id":"e7d501015f383003a85959995366a06a","name":"E"})", "(success)", {{TextureType::Skin, SkinModel::Default}}},
      {R"({"id":"e7d501015f383003a85959995366a06a","name":"E","capes":[{"state":"ACTIVE","url":")" + png + R"("}]})",
       "(success)", {{TextureType::Cape, SkinModel::Default}}},
      {R"({"error":"NOT_FOUND","path":"/minecraft/profile"})", "NO_MINECRAFT_PROFILE", {}},
      {R"({"id":"not-a-uuid","name":"E"})", "PARSE_ERROR", {}},
      {R"({"id":"e7d501015f383003a85959995366a06a","name":"E","skins":[{"state":"ACTIVE","url":")" + png +
           R"(","variant":"fancy"}]})",
       "NO_MINECRAFT_PROFILE", {}},
  };
  login_ = json_reply(fixture("api-minecraftservices-com__launcher-login"));
  for (const Profile& p : profiles) {
    profile_ = p.body;
    ASSERT_EQ(chain(), p.result) << p.body;
    if (p.result != "(success)") continue;
    ASSERT_EQ(last_.textures.size(), p.textures.size()) << p.body;
    for (std::size_t i = 0; i < p.textures.size(); ++i) {
      EXPECT_EQ(last_.textures[i].texture_type, p.textures[i].first) << p.body;
      EXPECT_EQ(last_.textures[i].model, p.textures[i].second) << p.body;
    }
  }
}

TEST_F(MicrosoftSignInTest, AStoredPlayerIsRenewedOnlyOnceItsTokenHasExpired) {
  PlayerInfo stored;
  stored.name = "Old";
  stored.uuid = *utils::Uuid::parse("e7d501015f383003a85959995366a06a");
  stored.player_type = PlayerType::Microsoft;
  stored.access_token = "still-good";
  stored.refresh_token = "rt";
  stored.id = "kept-id";
  stored.access_token_expires = utils::UtcTime::now();
  stored.access_token_expires->seconds += 60;
  start_with({stored});
  server_.route("/consumers/oauth2/v2.0/token", json_reply(fixture("login-live-com__microsoft-oauth-token")));

  auto fresh = shell_.runtime->block_on(ensure_microsoft_access_token(app_.handle(), stored));
  EXPECT_EQ(fresh.value().value(), "still-good");
  EXPECT_EQ(server_.request_count("/consumers/oauth2/v2.0/token"), 0u) << "no request while the token is valid";

  stored.access_token_expires = utils::UtcTime::now();
  auto renewed = shell_.runtime->block_on(ensure_microsoft_access_token(app_.handle(), stored));
  ASSERT_TRUE(renewed && *renewed) << renewed->error().message;
  EXPECT_EQ(**renewed, "eyJhbGciOiJIUzI1NiJ9.eyJoaSI6Im5pY2UgdHJ5LCBub3RoaW5nIGhlcmUifQ.KpPfZ_Y7rcO6oFY6hJvV-Dyd7xVaxrb5NamrA64du0k");
  EXPECT_EQ(last_request("/consumers/oauth2/v2.0/token")->body,
            "client_id=" + std::string(kMicrosoftClientId) + "&refresh_token=rt&grant_type=refresh_token");
  const AccountInfo saved = read_account_file(app_.handle());
  ASSERT_EQ(saved.players.size(), 1u);
  EXPECT_EQ(saved.players[0].id, "kept-id") << "the renewed record keeps the stored id";
  EXPECT_EQ(saved.players[0].name, "Example");

  for (int status : {400, 500}) {
    server_.route("/consumers/oauth2/v2.0/token", status_reply(status));
    auto refused = shell_.runtime->block_on(refresh_microsoft_token(app_.handle(), stored));
    EXPECT_EQ(refused->error().message, "EXPIRED") << status;
  }
  server_.route("/consumers/oauth2/v2.0/token", json_reply(R"({"token_type":"bearer"})"));
  EXPECT_EQ(shell_.runtime->block_on(refresh_microsoft_token(app_.handle(), stored))->error().message, "PARSE_ERROR");
  PlayerInfo offline = stored;
  offline.player_type = PlayerType::Offline;
  EXPECT_EQ(shell_.runtime->block_on(ensure_microsoft_access_token(app_.handle(), offline))->error().message, "INVALID");
  EXPECT_EQ(read_account_file(app_.handle()).players[0].name, "Example") << "a refused refresh stores nothing";
}

TEST_F(MicrosoftSignInTest, TheSkinUploadSendsTheVariantAndThenThePngWithTheToken) {
  server_.route("/minecraft/profile/skins", json_reply(R"({"id":"e7d501015f383003a85959995366a06a","name":"E"})"));
  const std::string png = skin_png();
  for (const auto& [model, variant] : {std::pair{SkinModel::Slim, "slim"}, std::pair{SkinModel::Default, "classic"}}) {
    auto form = skin_upload_form(png, model);
    ASSERT_TRUE(form);
    auto request = skin_upload_request("mc-token", *form);
    ASSERT_TRUE(request);
    auto status = shell_.runtime->block_on([&]() -> boost::asio::awaitable<int> {
      auto response = co_await app_.handle().state<tasks::net::HttpClient>().send(*request);
      co_return response ? response->status() : -1;
    }());
    ASSERT_EQ(status.value(), 200);
    const auto recorded = last_request("/minecraft/profile/skins");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->method, "POST");
    EXPECT_EQ(recorded->host(), "services.test");
    EXPECT_EQ(recorded->header("Authorization"), "Bearer mc-token");
    const auto parts = test::http::parse_multipart_form(*recorded);
    ASSERT_TRUE(parts) << "the service could not read the form";
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "variant");
    EXPECT_EQ((*parts)[0].content, variant);
    EXPECT_EQ((*parts)[1].name, "file");
    EXPECT_EQ((*parts)[1].file_name, "skin.png");
    EXPECT_EQ((*parts)[1].content_type, "image/png");
    EXPECT_EQ((*parts)[1].content, png) << "the PNG arrives byte for byte";
  }
}

TEST_F(MicrosoftSignInTest, TheProfileCheckAnswersTheStatusAndFailsOnlyWithoutAnAnswer) {
  const auto check = [&](const std::string& token) {
    auto status = shell_.runtime->block_on(fetch_minecraft_profile(app_.handle(), token));
    EXPECT_TRUE(status);
    return *status;
  };
  auto accepted = check("good");
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, 200);
  EXPECT_EQ(last_request("/minecraft/profile")->header("Authorization"), "Bearer good");

  server_.route("/minecraft/profile", json_reply(R"({"error":"UNAUTHORIZED"})", 401));
  auto refused = check("stale");
  ASSERT_TRUE(refused) << "a refused token is an answer, not a failure";
  EXPECT_EQ(*refused, 401);

  // The body is never read: an answer whose body never comes still gives its status.
  Reply stalled = json_reply(std::string(1 << 20, ' '));
  stalled.stall_after = 0;
  server_.route("/minecraft/profile", stalled);
  auto head_only = check("good");
  ASSERT_TRUE(head_only);
  EXPECT_EQ(*head_only, 200);

  utils::addresses::Endpoints table = utils::addresses::endpoints();
  table.minecraft_services = "https://127.0.0.1:1";
  utils::addresses::override_endpoints(table);
  auto unreachable = check("good");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "NETWORK_ERROR");
}

TEST(MicrosoftXsts, EveryCodeOfTheTableAndItsNeighbours) {
  const std::pair<std::int64_t, AccountError> cases[] = {
      {2148916226, AccountError::XstsUnknownError}, {2148916227, AccountError::XstsBanned},
      {2148916228, AccountError::XstsUnknownError}, {2148916229, AccountError::XstsParentalRestriction},
      {2148916231, AccountError::XstsUnknownError}, {2148916232, AccountError::XstsUnknownError},
      {2148916233, AccountError::XstsNoXboxAccount}, {2148916234, AccountError::XstsTermsNotAccepted},
      {2148916235, AccountError::XstsRegionBanned}, {2148916236, AccountError::XstsChildAccount},
      {2148916237, AccountError::XstsParentalRestriction}, {2148916238, AccountError::XstsChildAccount},
      {2148916239, AccountError::XstsChildAccount}, {2148916240, AccountError::XstsUnknownError},
      {-1, AccountError::XstsUnknownError},
  };
  for (const auto& [xerr, expected] : cases) EXPECT_EQ(xsts_error(xerr), expected) << xerr;
}

}  // namespace
}  // namespace olvex::account::microsoft
