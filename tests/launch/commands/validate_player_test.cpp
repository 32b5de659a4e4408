// The player step of a launch against loopback fakes: an external server's token check (2xx
// true, anything else false, the player recorded either way) and a Microsoft player whose
// profile probe answers 401 (one renewal, then the second probe decides).

#include "launch/commands/validate_player.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "account/account_file.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/token_protection.hpp"
#include "launch/models/launching_state.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/managed_config.hpp"
#include "launcher_config/setup.hpp"
#include "platform/app_paths.hpp"
#include "shell/shell_test_app.hpp"
#include "support/digest.hpp"
#include "support/http/test_ca.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/atomic_file.hpp"
#include "utils/json/value.hpp"

namespace olvex::launch {
namespace {

namespace fs = std::filesystem;
using test::http::RecordedRequest;
using test::http::Reply;
using test::http::TestServer;

// Hands out "new-<n>" tokens and counts the renewals; the stored token is taken as current.
class CountingSignIn : public account::SignInService {
 public:
  std::atomic<int> renewals{0};
  account::AccountTask<std::string> ensure_microsoft_access_token(shell::AppHandle, account::PlayerInfo player) override {
    co_return player.access_token.value_or("");
  }
  account::AccountTask<account::PlayerInfo> refresh_microsoft_token(shell::AppHandle, account::PlayerInfo player) override {
    player.access_token = "new-" + std::to_string(++renewals);
    co_return player;
  }
};

class ValidatePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A client that gives up on a TLS answer leaves the fake writing into a closed socket,
    // which must not end the test program with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    data_dir_ = *handle_.paths().app_data_dir();
    const fs::path config_dir = *handle_.paths().app_config_dir();
    fs::create_directories(data_dir_);
    // The injector jar is current: it matches the digest kept beside it, and its release host
    // does not answer.
    ASSERT_TRUE(utils::write_file_atomically(data_dir_ / "authlib-injector.jar", "agent"));
    ASSERT_TRUE(utils::write_file_atomically(data_dir_ / "authlib-injector.jar.sha256", test::sha256_hex("agent")));

    tasks::net::ClientOptions options;
    options.routing = tasks::net::Routing{};
    options.routing->connect_to = {"authlib-injector.yushi.moe:443:127.0.0.1:1",
                                   "bmclapi2.bangbang93.com:443:127.0.0.1:1", "bmclapi.bangbang93.com:443:127.0.0.1:1",
                                   "api.minecraftservices.com:443:127.0.0.1:" + std::to_string(tls_.port())};
    options.routing->extra_ca_file = ca_.write_certificate(shell_.home.path() / "ca.pem");
    handle_.manage(tasks::net::HttpClient::build(shell_.runtime->executor(), std::move(options)).value());
    handle_.managed().emplace<launcher_config::ManagedLauncherConfig>();
    handle_.managed().emplace<launcher_config::LauncherConfigSite>(
        launcher_config::LauncherConfigSite{config_dir / "olvex.conf.json", {}});
    handle_.managed().emplace<ManagedLaunchingQueue>();
    services_.sign_in = sign_in_;
    handle_.manage(services_);
    config_dir_ = config_dir;
  }

  void store(const account::PlayerInfo& player, std::vector<account::AuthServerInfo> servers = {}) {
    account::AccountInfo info;
    info.players.push_back(player);
    info.auth_servers = std::move(servers);
    auto key = account::load_or_create_token_key(config_dir_);
    ASSERT_TRUE(key);
    ASSERT_TRUE(account::save_account_info(info, account::account_file_path(data_dir_), *key));
    handle_.managed().emplace<account::AccountServices>();
    ASSERT_TRUE(account::open_account_store(handle_, data_dir_, config_dir_, 1700000000));
    auto config = handle_.state<launcher_config::ManagedLauncherConfig>().lock();
    ASSERT_TRUE(config);
    (*config)->states.shared.selected_player_id = player.id;
  }

  void push_launch() {
    LaunchingState state;
    state.id = 1700000000;
    state.current_step = kStepCheckingFiles;
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    ASSERT_TRUE(locked);
    (*locked)->push_back(std::move(state));
  }

  LaunchingState last() {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    EXPECT_TRUE(locked && !(*locked)->empty());
    return (*locked)->back();
  }

  utils::Result<bool, utils::OlvexError> validate() {
    auto done = shell_.runtime->block_on(validate_selected_player(handle_));
    EXPECT_TRUE(done);
    return std::move(done).value();
  }

  std::optional<std::string> stored_token(const std::string& id) {
    auto accounts = handle_.state<account::ManagedAccountInfo>().lock();
    EXPECT_TRUE(accounts);
    const account::PlayerInfo* player = (*accounts)->find_player(id);
    return player != nullptr ? player->access_token : std::nullopt;
  }

  shell::test::TestShell shell_;
  shell::App app_ = shell_.build();
  shell::AppHandle handle_ = app_.handle();
  test::http::TestCertificateAuthority ca_;
  TestServer tls_{TestServer::Options{"127.0.0.1", 0, &ca_, {"api.minecraftservices.com"}}};
  TestServer plain_{TestServer::Options{"127.0.0.1", 0, nullptr, {}}};
  std::shared_ptr<CountingSignIn> sign_in_ = std::make_shared<CountingSignIn>();
  account::AccountServices services_;
  fs::path data_dir_;
  fs::path config_dir_;
};

TEST_F(ValidatePlayerTest, AnExternalServersTokenCheckDecidesAfterThePlayerIsRecorded) {
  const std::string server = "http://127.0.0.1:" + std::to_string(plain_.port()) + "/api/yggdrasil/";
  account::PlayerInfo player;
  player.name = "Alex";
  player.uuid = *utils::Uuid::parse("8667ba71-b85a-4004-af54-457a9734eed7");
  player.player_type = account::PlayerType::ThirdParty;
  player.auth_server_url = server;
  player.access_token = "tok-1";
  player.gen_id();
  account::AuthServerInfo entry;
  entry.auth_url = server;
  entry.metadata.value = json::Value::object({{"meta", json::Value::object({{"serverName", "Fake"}})}});
  store(player, {entry});
  push_launch();

  for (const int status : {204, 403}) {
    SCOPED_TRACE(status);
    plain_.route("/api/yggdrasil//authserver/validate", test::http::status_reply(status));
    auto answer = validate();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, status == 204);
    const LaunchingState state = last();
    EXPECT_EQ(state.current_step, kStepPlayerValidated);
    ASSERT_TRUE(state.selected_player);
    EXPECT_EQ(state.selected_player->id, player.id);
    EXPECT_EQ(state.auth_server_meta, std::optional<std::string>(R"({"meta":{"serverName":"Fake"}})"));
  }
  const auto requests = plain_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(*json::parse(requests[0].body), json::Value::object({{"accessToken", "tok-1"}}));
}

TEST_F(ValidatePlayerTest, AMicrosoftProbeOf401RenewsOnceAndTheSecondProbeDecides) {
  account::PlayerInfo player;
  player.name = "Steve";
  player.uuid = *utils::Uuid::parse("1f0d1e2c-3b4a-4958-8a7b-6c5d4e3f2a10");
  player.player_type = account::PlayerType::Microsoft;
  player.access_token = "old";
  player.gen_id();
  store(player);
  push_launch();

  // The first renewal's token passes; later ones do not.
  tls_.route("/minecraft/profile", [](const RecordedRequest& request) {
    return test::http::status_reply(request.header("Authorization") == "Bearer new-1" ? 200 : 401);
  });
  auto renewed = validate();
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_TRUE(*renewed);
  EXPECT_EQ(sign_in_->renewals.load(), 1);
  EXPECT_EQ(stored_token(player.id), std::optional<std::string>("new-1"));
  EXPECT_EQ(last().current_step, kStepPlayerValidated);
  EXPECT_EQ(last().selected_player->access_token, std::optional<std::string>("new-1"));
  EXPECT_FALSE(last().auth_server_meta);

  // "new-1" is now refused as well: one more renewal, whose token is refused: false.
  tls_.route("/minecraft/profile", [](const RecordedRequest&) { return test::http::status_reply(401); });
  {
    auto locked = handle_.state<ManagedLaunchingQueue>().lock();
    (*locked)->back().current_step = kStepCheckingFiles;
  }
  auto refused = validate();
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_FALSE(*refused);
  EXPECT_EQ(sign_in_->renewals.load(), 2);
  EXPECT_EQ(last().current_step, kStepCheckingFiles) << "a false answer leaves the launch as it was";

  tls_.route("/minecraft/profile", [](const RecordedRequest&) { return test::http::status_reply(404); });
  auto missing = validate();
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(sign_in_->renewals.load(), 2);
}

}  // namespace
}  // namespace olvex::launch
