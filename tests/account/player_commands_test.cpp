// The five player commands as the dispatcher runs them, against a store set up as at start-up,
// fake sign-in and platform services, and loopback trace and game-service fakes.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/platform_settings.hpp"
#include "account/player_commands.hpp"
#include "account/skin_backup.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "support/test_data.hpp"
#include "tasks/net/client.hpp"
#include "utils/addresses/endpoints.hpp"
#include "utils/codec/api.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test::http::status_reply;

// Records what the commands asked of the services and answers as the test says.
class FakeSignIn final : public SignInService {
 public:
  std::function<utils::Result<PlayerInfo, utils::OlvexError>(PlayerInfo)> refresh = [](PlayerInfo p) {
    return utils::Result<PlayerInfo, utils::OlvexError>(std::move(p));
  };
  std::function<void()> during_refresh = [] {};
  std::vector<std::string> calls;
  std::optional<bool> selected_profile;

  AccountTask<PlayerInfo> refresh_openid_player(shell::AppHandle, PlayerInfo player, AuthServer) override {
    calls.push_back("openid");
    during_refresh();
    co_return refresh(std::move(player));
  }
  AccountTask<PlayerInfo> yggdrasil_token_refresh(shell::AppHandle, PlayerInfo player, bool select) override {
    calls.push_back("yggdrasil");
    selected_profile = select;
    during_refresh();
    co_return refresh(std::move(player));
  }
  AccountTask<PlayerInfo> refresh_microsoft_token(shell::AppHandle, PlayerInfo player) override {
    calls.push_back("microsoft");
    during_refresh();
    co_return refresh(std::move(player));
  }
  AccountTask<std::string> ensure_microsoft_access_token(shell::AppHandle, PlayerInfo) override {
    co_return std::string("mc-token");
  }
};

class FakePlatform final : public PlatformService {
 public:
  json::Value delete_answer = json::Value::object({{"ok", json::Value(true)}});
  std::vector<std::string> calls;
  std::optional<std::string> stale_token;

  AccountTask<SessionTokens> ensure_vkelm_access_token(shell::AppHandle, std::optional<std::string> stale) override {
    calls.push_back("ensure");
    stale_token = stale;
    co_return SessionTokens{"renewed", std::nullopt};
  }
  AccountTask<json::Value> vkelm_authorized_delete(shell::AppHandle, std::string path) override {
    calls.push_back("DELETE " + path);
    co_return delete_answer;
  }
  std::function<void()> during_wardrobe = [] {};
  AccountTask<std::vector<VkelmTexture>> fetch_vkelm_wardrobe(shell::AppHandle, std::string) override {
    during_wardrobe();
    co_return utils::fail(utils::OlvexError(AccountError::NotFound));
  }
  AccountTask<void> vkelm_texture_request(shell::AppHandle, std::string uuid, std::string type,
                                          std::optional<std::string> hash) override {
    calls.push_back("PUT " + uuid + "/" + type + (hash ? " " + *hash : " null"));
    co_return utils::ok;
  }
};

class PlayerCommandsTest : public ::testing::Test {
 protected:
  PlayerCommandsTest() : app_(shell_.build()) {
    register_player_commands(registry_);
    traces_.route("/global/cdn-cgi/trace", status_reply(200, {}, "h=x\nloc=US\n"));
    traces_.route("/china/cdn-cgi/trace", status_reply(200, {}, "h=x\nloc=CN\n"));
    traces_.route("/minecraft/profile/skins/active", [this](const test::http::RecordedRequest&) {
      return status_reply(minecraft_status_);
    });
    utils::addresses::Endpoints table;
    table.cloudflare_trace_global = traces_.url("/global");
    table.cloudflare_trace_china = traces_.url("/china");
    table.minecraft_services = traces_.origin();
    table.microsoft_login = traces_.url("/microsoft");
    utils::addresses::override_endpoints(table);

    for (const char* name : {"steve", "alex"}) {
      const std::string file = std::string(name) + ".png";
      write_text(shell_.home.path() / "bin" / "assets" / "skins" / file,
                 test::read_data_file("../../assets/skins/" + file));
    }
    auto app = app_.handle();
    account::testing::manage_client_and_config(app, *shell_.runtime, config_dir());
    AccountServices services;
    services.sign_in = sign_in_;
    services.platform = platform_;
    app.manage(std::move(services));
  }
  ~PlayerCommandsTest() override { utils::addresses::override_endpoints({}); }

  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }

  void start_with(const std::vector<PlayerInfo>& players, const std::string& selected = "") {
    AccountInfo store = AccountInfo::default_store();
    store.players = players;
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
    config()->states.shared.selected_player_id = selected;
  }

  runtime::PoisonMutex<launcher_config::LauncherConfig>::Guard config() {
    return app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value();
  }
  std::string selected() { return config()->states.shared.selected_player_id; }
  AccountInfo store() { return **app_.handle().state<ManagedAccountInfo>().lock(); }
  AccountInfo on_disk() { return read_account_file(app_.handle()); }

  shell::CommandOutcome call(const std::string& name, json::Value payload = json::Value::object()) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload));
  }
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }
  std::vector<std::string> selection_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.recorder->events()) {
      if (e.event == "config:partial-update") out.push_back(json::to_compact_string(e.payload));
    }
    return out;
  }

  PlayerInfo third_party(const std::string& name, const std::string& server, const std::string& uuid) {
    PlayerInfo player = offline_player(name, uuid);
    player.player_type = PlayerType::ThirdParty;
    player.auth_server_url = server;
    player.access_token = "access-" + name;
    player.gen_id();
    return player;
  }

  test::http::TestServer traces_;
  int minecraft_status_ = 204;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
  std::shared_ptr<FakeSignIn> sign_in_ = std::make_shared<FakeSignIn>();
  std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
};

const std::string kUuidA = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kUuidB = "11111111-2222-3333-4444-555555555555";

TEST_F(PlayerCommandsTest, ListingKeepsTheSelectionOnAStoredPlayer) {
  start_with({});
  config()->states.shared.selected_player_id = "gone";
  auto empty = call("retrieve_player_list");
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::to_compact_string(*empty), "[]");
  EXPECT_EQ(selected(), "gone") << "an empty store leaves the selection alone";

  PlayerInfo a = offline_player("A", kUuidA);
  a.textures = {skin(opaque(64, 64))};
  const PlayerInfo b = offline_player("B", kUuidB);
  app_.handle().state<ManagedAccountInfo>().lock().value()->players = {a, b};
  config()->states.shared.selected_player_id = "";
  auto listed = call("retrieve_player_list");
  ASSERT_TRUE(listed) << error_of(listed);
  ASSERT_EQ(listed->as_array().size(), 2u);
  EXPECT_EQ(listed->as_array()[0].find("id")->as_string(), a.id);
  EXPECT_EQ(listed->as_array()[0].find("avatar")->as_array().size(), 2u);
  EXPECT_EQ(selected(), a.id);
  EXPECT_EQ(selection_events(),
            std::vector<std::string>{R"({"path":"states.shared.selectedPlayerId","value":"\")" + a.id + R"(\""})"});
  EXPECT_TRUE(fs::exists(config_dir() / "olvex.conf.json")) << "the new selection is saved";

  config()->states.shared.selected_player_id = b.id;
  ASSERT_TRUE(call("retrieve_player_list"));
  EXPECT_EQ(selected(), b.id);
  EXPECT_EQ(selection_events().size(), 1u) << "a listed selection is not touched";
}

TEST_F(PlayerCommandsTest, DeletingMovesTheSelectionAndRunsTheRegionProbe) {
  const PlayerInfo a = offline_player("A", kUuidA);
  const PlayerInfo b = offline_player("B", kUuidB);
  start_with({a, b}, b.id);
  auto deleted = call("delete_player", json::Value::object({{"playerId", json::Value(a.id)}}));
  ASSERT_TRUE(deleted) << error_of(deleted);
  EXPECT_EQ(selected(), b.id);
  EXPECT_EQ(on_disk().players, std::vector<PlayerInfo>{b});
  EXPECT_TRUE(config()->basic_info.is_china_mainland_ip) << "the China trace answered CN";
  EXPECT_EQ(traces_.request_count("/global/cdn-cgi/trace"), 1u);

  ASSERT_TRUE(call("delete_player", json::Value::object({{"playerId", json::Value(b.id)}})));
  EXPECT_EQ(selected(), "");
  EXPECT_EQ(error_of(call("delete_player", json::Value::object({{"playerId", json::Value(b.id)}}))), "NOT_FOUND");
}

TEST_F(PlayerCommandsTest, PlatformPlayersLeaveOnlyWhenThePlatformSaysOk) {
  PlayerInfo platform_player = third_party("P", builtin_server_root(), kUuidA);
  start_with({platform_player});
  {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    guard->vkelm_session = VkelmSession{"session-token", "session-refresh"};
  }
  const std::pair<json::Value, bool> answers[] = {
      {json::Value::object({{"ok", json::Value(false)}}), false},
      {json::Value::object(), false},
      {json::Value(true), false},
      {json::Value::object({{"ok", json::Value(true)}, {"more", json::Value(1)}}), true},
  };
  for (const auto& [answer, removed] : answers) {
    platform_->delete_answer = answer;
    auto outcome = call("delete_player", json::Value::object({{"playerId", json::Value(platform_player.id)}}));
    EXPECT_EQ(outcome.has_value(), removed) << json::to_compact_string(answer);
    if (!removed) {
      EXPECT_EQ(error_of(outcome), "PARSE_ERROR");
    }
    EXPECT_EQ(store().players.empty(), removed);
  }
  EXPECT_EQ(platform_->calls.back(), "DELETE /api/launcher/profiles/0f8fad5bd9cb469fa16570867728950e");
}

TEST_F(PlayerCommandsTest, RefreshesByKind) {
  PlayerInfo offline = offline_player("O", kUuidA);
  PlayerInfo unknown_server = third_party("U", "https://nowhere.example/api", kUuidB);
  PlayerInfo platform_player = third_party("P", builtin_server_root(), kUuidB);
  PlayerInfo password = third_party("W", builtin_server_root().substr(0, builtin_server_root().size() - 1) + "/",
                                    "22222222-2222-3333-4444-555555555555");
  password.auth_server_url = builtin_server_root() + "/";  // the same server, not the platform test's form
  password.refresh_token = "";
  password.gen_id();
  start_with({offline, unknown_server, platform_player, password});
  EXPECT_EQ(error_of(call("refresh_player", json::Value::object({{"playerId", json::Value(offline.id)}}))), "INVALID");
  EXPECT_EQ(error_of(call("refresh_player", json::Value::object({{"playerId", json::Value(unknown_server.id)}}))),
            "NOT_FOUND");
  ASSERT_TRUE(call("refresh_player", json::Value::object({{"playerId", json::Value(platform_player.id)}})));
  ASSERT_EQ(platform_->calls, std::vector<std::string>{"ensure"});
  EXPECT_EQ(platform_->stale_token, std::nullopt) << "an explicit refresh names no refused token";
  EXPECT_TRUE(sign_in_->calls.empty());

  password.auth_server_url = "https://" + platform_host() + ":8443/skinapi/";
  password.gen_id();
  // A stored server of that address, so the lookup finds it.
  {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    guard->players.push_back(password);
    guard->auth_servers.push_back({*password.auth_server_url, std::nullopt, {}, 0});
  }
  ASSERT_TRUE(call("refresh_player", json::Value::object({{"playerId", json::Value(password.id)}})));
  EXPECT_EQ(sign_in_->calls, std::vector<std::string>{"yggdrasil"}) << "an empty refresh token takes the password path";
  EXPECT_EQ(sign_in_->selected_profile, false);
}

TEST_F(PlayerCommandsTest, ARenamedProfileMovesTheSelectionUnlessItsNewIdIsTaken) {
  const std::string server = "https://auth.example/api";
  PlayerInfo old_name = third_party("Old", server, kUuidA);
  old_name.refresh_token = "r";
  PlayerInfo other = offline_player("B", kUuidB);
  start_with({old_name, other}, old_name.id);
  {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    guard->auth_servers.push_back({server + "/", std::nullopt, {}, 0});
  }
  sign_in_->refresh = [](PlayerInfo p) {
    p.name = "New";
    p.access_token = "fresh";
    p.gen_id();
    return utils::Result<PlayerInfo, utils::OlvexError>(std::move(p));
  };
  ASSERT_TRUE(call("refresh_player", json::Value::object({{"playerId", json::Value(old_name.id)}})));
  EXPECT_EQ(sign_in_->calls, std::vector<std::string>{"openid"});
  const std::string new_id = "New:" + server + ":" + kUuidA;
  EXPECT_EQ(selected(), new_id);
  ASSERT_EQ(on_disk().players.size(), 2u);
  EXPECT_EQ(on_disk().players[0].id, new_id);
  EXPECT_EQ(on_disk().players[0].access_token, "fresh");

  // Renaming it back onto an id another stored player has: nothing moves.
  PlayerInfo twin = third_party("Twin", server, kUuidA);
  {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    guard->players.push_back(twin);
  }
  sign_in_->refresh = [](PlayerInfo p) {
    p.name = "Twin";
    p.gen_id();
    return utils::Result<PlayerInfo, utils::OlvexError>(std::move(p));
  };
  EXPECT_EQ(error_of(call("refresh_player", json::Value::object({{"playerId", json::Value(new_id)}}))), "DUPLICATE");
  EXPECT_EQ(selected(), new_id);
  EXPECT_EQ(store().players.size(), 3u);
  EXPECT_EQ(store().players[0].id, new_id);
}

TEST_F(PlayerCommandsTest, APlayerDeletedDuringItsRefreshStaysDeleted) {
  PlayerInfo microsoft = offline_player("M", kUuidA);
  microsoft.player_type = PlayerType::Microsoft;
  microsoft.gen_id();
  start_with({microsoft});
  sign_in_->during_refresh = [this, id = microsoft.id] {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    (void)guard->remove_player(id);
  };
  ASSERT_TRUE(call("refresh_player", json::Value::object({{"playerId", json::Value(microsoft.id)}})));
  EXPECT_TRUE(store().players.empty());
}

TEST_F(PlayerCommandsTest, APlayerDeletedDuringAClearStaysDeleted) {
  PlayerInfo offline = offline_player("O", kUuidA);
  offline.textures = {skin(opaque(64, 64))};
  start_with({offline});
  platform_->during_wardrobe = [this, id = offline.id] {
    auto guard = app_.handle().state<ManagedAccountInfo>().lock().value();
    (void)guard->remove_player(id);
  };
  auto cleared = call("clear_player_texture",
                      json::Value::object({{"playerId", json::Value(offline.id)}, {"textureType", json::Value("SKIN")}}));
  EXPECT_EQ(error_of(cleared), "NOT_FOUND");
  EXPECT_TRUE(store().players.empty());
}

TEST_F(PlayerCommandsTest, AddingTheChosenProfileSelectsItOnce) {
  start_with({});
  PlayerInfo chosen = third_party("C", "https://auth.example/api", kUuidA);
  auto view = Player::from_player_info(chosen, {});
  ASSERT_TRUE(view);
  view->auth_server = auth_server_from_info(AuthServerInfo{"https://auth.example/api", {}, {}, 0});
  json::Value argument = codec::encode_value(*view).value();
  auto added = call("add_player_from_selection", json::Value::object({{"player", argument}}));
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_EQ(sign_in_->selected_profile, true);
  EXPECT_EQ(selected(), chosen.id);
  ASSERT_EQ(on_disk().players.size(), 1u);
  EXPECT_EQ(on_disk().players[0].auth_server_url, "https://auth.example/api");
  EXPECT_EQ(error_of(call("add_player_from_selection", json::Value::object({{"player", argument}}))), "DUPLICATE");
  EXPECT_EQ(sign_in_->calls.size(), 2u) << "the server was asked before the duplicate was found";

  json::Value without_avatar = argument;
  without_avatar.as_object() = [&] {
    json::Value::Object kept;
    for (const auto& [key, value] : argument.as_object()) {
      if (key != "avatar") kept.insert_or_assign(key, value);
    }
    return kept;
  }();
  const std::string refused = error_of(call("add_player_from_selection", json::Value::object({{"player", without_avatar}})));
  EXPECT_NE(refused.find("missing field `avatar`"), std::string::npos) << refused;
}

TEST_F(PlayerCommandsTest, ClearingTexturesByKind) {
  PlayerInfo offline = offline_player("O", kUuidA);
  offline.textures = {skin(opaque(64, 64)), skin(opaque(64, 32), TextureType::Cape)};
  PlayerInfo microsoft = offline_player("M", kUuidB);
  microsoft.player_type = PlayerType::Microsoft;
  microsoft.textures = {skin(opaque(64, 64))};
  microsoft.gen_id();
  PlayerInfo elsewhere = third_party("E", "https://auth.example/api", "33333333-2222-3333-4444-555555555555");
  PlayerInfo platform_player = third_party("P", builtin_server_root(), "44444444-2222-3333-4444-555555555555");
  start_with({offline, microsoft, elsewhere, platform_player});
  auto clear = [&](const PlayerInfo& p, const char* type) {
    return call("clear_player_texture",
                json::Value::object({{"playerId", json::Value(p.id)}, {"textureType", json::Value(type)}}));
  };

  ASSERT_TRUE(clear(offline, "CAPE"));
  ASSERT_EQ(on_disk().players[0].textures.size(), 1u);
  ASSERT_TRUE(clear(offline, "SKIN"));
  const auto steve = on_disk().players[0].textures;
  ASSERT_EQ(steve.size(), 1u);
  EXPECT_EQ(steve[0].preset, PresetRole::Steve);
  EXPECT_EQ(steve[0].image.width(), 64u);
  SkinBackups backups(data_dir());
  EXPECT_EQ(backups.load_index()->backups.size(), 1u) << "the replaced skin was kept";
  EXPECT_FALSE(clear(offline, "skin")) << "texture types are upper case";

  EXPECT_EQ(error_of(clear(microsoft, "CAPE")), "INVALID");
  EXPECT_EQ(error_of(clear(elsewhere, "SKIN")), "INVALID");
  minecraft_status_ = 500;
  EXPECT_EQ(error_of(clear(microsoft, "SKIN")), "TEXTURE_ERROR");
  EXPECT_EQ(on_disk().players[1].textures[0].image, microsoft.textures[0].image) << "texture kept";
  EXPECT_EQ(backups.load_index()->backups.size(), 2u) << "backup made";
  minecraft_status_ = 204;
  ASSERT_TRUE(clear(microsoft, "SKIN"));
  const auto requests = traces_.requests();
  const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                 [](const auto& r) { return r.path == "/minecraft/profile/skins/active"; });
  ASSERT_NE(last, requests.rend());
  EXPECT_EQ(last->method, "DELETE");
  EXPECT_EQ(last->header("Authorization"), "Bearer mc-token");

  ASSERT_TRUE(clear(platform_player, "CAPE"));
  EXPECT_EQ(platform_->calls.back(), "PUT 44444444222233334444555555555555/cape null");
}

TEST_F(PlayerCommandsTest, TheSharedStoreOperations) {
  PlayerInfo a = offline_player("A", kUuidA);
  a.textures = {skin(opaque(8, 8)), skin(opaque(4, 4), TextureType::Cape), skin(opaque(16, 16))};
  const PlayerInfo b = offline_player("B", kUuidB);
  start_with({a, b});
  const auto app = app_.handle();
  {
    auto guard = app.state<ManagedAccountInfo>().lock().value();
    guard->auth_servers.push_back({"https://Auth.Example/api/", "cid", {}, 3});
  }

  EXPECT_EQ(get_selected_player(app).error().message, "NOT_FOUND") << "nothing selected";
  config()->states.shared.selected_player_id = "gone";
  EXPECT_EQ(get_selected_player(app).error().message, "NOT_FOUND");
  config()->states.shared.selected_player_id = b.id;
  EXPECT_EQ(get_selected_player(app).value(), b);

  Texture fresh = skin(opaque(32, 32));
  ASSERT_TRUE(set_player_texture(app, a.id, TextureType::Skin, fresh));
  const auto textures = on_disk().players[0].textures;
  ASSERT_EQ(textures.size(), 2u) << "both old skins go, the cape stays";
  EXPECT_EQ(textures[0].texture_type, TextureType::Cape);
  EXPECT_EQ(textures[1], fresh);
  EXPECT_EQ(set_player_texture(app, "nobody", TextureType::Skin, std::nullopt).error().message, "NOT_FOUND");

  const std::string before = read_text(account_file_path(data_dir()));
  PlayerInfo renamed = b;
  renamed.name = "Other";
  ASSERT_TRUE(replace_player(app, "nobody", renamed));
  EXPECT_EQ(read_text(account_file_path(data_dir())), before) << "an unknown id changes nothing";
  ASSERT_TRUE(replace_player(app, b.id, renamed));
  EXPECT_EQ(on_disk().players[1].name, "Other");

  EXPECT_EQ(get_auth_server_by_url(app, "https://auth.example/api").value().client_id, "cid");
  EXPECT_EQ(get_auth_server_by_url(app, "https://auth.example/other").error().message, "NOT_FOUND");

  app.state<ManagedAccountInfo>().lock().value()->is_oauth_processing = true;
  clear_oauth_processing(app);
  EXPECT_FALSE(store().is_oauth_processing);
}

TEST_F(PlayerCommandsTest, WithTheServicesOfThisBuildTheCommandsSayWhy) {
  PlayerInfo microsoft = offline_player("M", kUuidA);
  microsoft.player_type = PlayerType::Microsoft;
  microsoft.gen_id();
  PlayerInfo platform_player = third_party("P", builtin_server_root(), kUuidB);
  start_with({microsoft, platform_player});
  app_.handle().state<AccountServices>() = AccountServices{};
  EXPECT_EQ(error_of(call("refresh_player", json::Value::object({{"playerId", json::Value(microsoft.id)}}))),
            "EXPIRED")
      << "the identity platform refuses a refresh without a refresh token";
  EXPECT_EQ(error_of(call("refresh_player", json::Value::object({{"playerId", json::Value(platform_player.id)}}))),
            "NOT_FOUND");
  EXPECT_EQ(error_of(call("delete_player", json::Value::object({{"playerId", json::Value(platform_player.id)}}))),
            "NOT_FOUND");
  EXPECT_EQ(store().players.size(), 2u);
}

}  // namespace
}  // namespace olvex::account
