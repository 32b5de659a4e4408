// The server-list commands and the start-up refresh as the dispatcher runs them, against a
// store set up as at start-up and a loopback authentication server.

#include <gtest/gtest.h>

#include "account/account_state.hpp"
#include "account/auth_server_commands.hpp"
#include "account/login_commands.hpp"
#include "account/platform_settings.hpp"
#include "account_test_fixture.hpp"
#include "account_test_support.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/setup.hpp"
#include "shell/command_registry.hpp"
#include "shell/shell_test_app.hpp"
#include "support/http/test_server.hpp"
#include "tasks/net/client.hpp"
#include "utils/codec/api.hpp"

namespace olvex::account {
namespace {

namespace fs = std::filesystem;
using test::http::json_reply;
using test::http::Reply;
using test::http::status_reply;

const std::string kServerMeta = R"({"meta":{"serverName":"Campus","links":{"homepage":"https://h.example/"},)"
                                R"("feature.non_email_login":true}})";

class AuthServerCommandsTest : public ::testing::Test {
 protected:
  AuthServerCommandsTest() : app_(shell_.build()) {
    register_login_commands(registry_);
    auto app = app_.handle();
    account::testing::manage_client_and_config(app, *shell_.runtime, config_dir());
    server_.route("/api/yggdrasil", json_reply(kServerMeta));
  }

  fs::path data_dir() const { return shell_.home.path() / "data"; }
  fs::path config_dir() const { return shell_.home.path() / "config"; }

  void start_with(const std::vector<AuthServerInfo>& servers, const std::vector<PlayerInfo>& players = {},
                  const std::string& selected = "") {
    AccountInfo store = AccountInfo::default_store();
    store.auth_servers.insert(store.auth_servers.end(), servers.begin(), servers.end());
    store.players = players;
    ASSERT_NO_FATAL_FAILURE(account::testing::save_and_set_up_account_store(app_.handle(), store, data_dir(), config_dir()));
    config()->states.shared.selected_player_id = selected;
  }
  runtime::PoisonMutex<launcher_config::LauncherConfig>::Guard config() {
    return app_.handle().state<launcher_config::ManagedLauncherConfig>().lock().value();
  }
  AccountInfo store() { return **app_.handle().state<ManagedAccountInfo>().lock(); }
  AccountInfo on_disk() { return read_account_file(app_.handle()); }

  shell::CommandOutcome call(const std::string& name, json::Value payload = json::Value::object()) {
    return account::testing::run_registered_command(app_.handle(), registry_, *shell_.runtime, name, std::move(payload));
  }
  shell::CommandOutcome call1(const std::string& name, const std::string& key, const std::string& value) {
    return call(name, json::Value::object({{key, json::Value(value)}}));
  }
  static std::string error_of(const shell::CommandOutcome& outcome) {
    return outcome ? std::string("(success)") : outcome.error().as_string();
  }
  static AuthServerInfo entry(const std::string& url, std::string meta = "{}") {
    AuthServerInfo info;
    info.auth_url = url;
    info.metadata.value = json::parse(meta).value();
    info.timestamp = 5;
    return info;
  }
  static PlayerInfo player_of(const std::string& name, const std::string& server, const std::string& uuid) {
    PlayerInfo player = testing::offline_player(name, uuid);
    player.player_type = PlayerType::ThirdParty;
    player.auth_server_url = server;
    player.id.clear();
    player.gen_id();
    return player;
  }
  std::vector<std::string> selection_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.recorder->events()) {
      if (e.event == "config:partial-update") out.push_back(json::to_compact_string(e.payload));
    }
    return out;
  }

  test::http::TestServer server_;
  shell::test::TestShell shell_;
  shell::App app_;
  shell::CommandRegistry registry_;
};

TEST_F(AuthServerCommandsTest, FetchFollowsTheApiLocationHeaderOnce) {
  start_with({});
  struct Case {
    const char* header;  // nullptr: none
    std::string expected_auth_url;
  };
  const std::string origin = server_.origin();
  const std::vector<Case> cases = {
      {nullptr, origin + "/start"},
      {"/api/yggdrasil", origin + "/api/yggdrasil"},
      {"api/yggdrasil", origin + "/api/yggdrasil"},
      {"", origin + "/start"},
  };
  for (const Case& c : cases) {
    server_.route("/start", [&](const test::http::RecordedRequest&) {
      Reply reply = status_reply(404, {}, "not json");
      if (c.header != nullptr) reply.header("X-Authlib-Injector-API-Location", c.header);
      return reply;
    });
    server_.route("/api/yggdrasil", [](const test::http::RecordedRequest&) {
      Reply reply = json_reply(kServerMeta);
      // Followed once: a header of the resolved address is not asked again.
      reply.header("X-Authlib-Injector-API-Location", "/elsewhere");
      return reply;
    });
    auto fetched = call1("fetch_auth_server", "url", origin + "/start");
    if (c.expected_auth_url == origin + "/start") {
      // The typed address answers no JSON: its metadata fetch is INVALID.
      EXPECT_EQ(error_of(fetched), "INVALID") << (c.header ? c.header : "(none)");
      continue;
    }
    ASSERT_TRUE(fetched) << error_of(fetched);
    EXPECT_EQ(fetched->find("authUrl")->as_string(), c.expected_auth_url) << c.header;
    EXPECT_EQ(fetched->find("name")->as_string(), "Campus");
    EXPECT_EQ(server_.request_count("/elsewhere"), 0u);
  }
  // An absolute address in the header replaces the typed one.
  test::http::TestServer other;
  other.route("/ygg", json_reply(kServerMeta));
  server_.route("/start", [&](const test::http::RecordedRequest&) {
    return status_reply(200).header("X-Authlib-Injector-API-Location", other.url("/ygg"));
  });
  auto moved = call1("fetch_auth_server", "url", origin + "/start");
  ASSERT_TRUE(moved) << error_of(moved);
  EXPECT_EQ(moved->find("authUrl")->as_string(), other.url("/ygg"));
  EXPECT_TRUE(store().auth_servers.size() == 1u) << "fetching stores nothing";
}

TEST_F(AuthServerCommandsTest, FetchAnswersInvalidForWhatCannotBeAServer) {
  start_with({});
  test::http::TestServer closed;
  const std::string closed_url = closed.url("/x");
  closed.stop();
  for (const std::string& url : {std::string("not a url at all \x01"), closed_url,
                                 // parses by itself with the scheme "localhost": no https default
                                 "localhost:" + std::to_string(server_.port()) + "/api/yggdrasil"}) {
    EXPECT_EQ(error_of(call1("fetch_auth_server", "url", url)), "INVALID") << url;
  }
}

TEST_F(AuthServerCommandsTest, AStoredServerIsADuplicateWhicheverWayItIsWritten) {
  start_with({entry(server_.url("/api/yggdrasil/"))});
  EXPECT_EQ(error_of(call1("fetch_auth_server", "url", server_.url("/api/yggdrasil"))), "DUPLICATE");
  EXPECT_EQ(error_of(call1("add_auth_server", "authUrl", server_.url("/api/yggdrasil"))), "DUPLICATE");
  server_.route("/api//yggdrasil///", json_reply(kServerMeta));
  EXPECT_EQ(error_of(call1("add_auth_server", "authUrl", server_.url("/api//yggdrasil///"))), "(success)")
      << "an inner empty segment is another path";
}

TEST_F(AuthServerCommandsTest, AServerStoredWhileItsMetadataLoadsIsNotStoredTwice) {
  start_with({});
  const std::string url = server_.url("/api/yggdrasil");
  // Another addition of the same server finishes while this one waits for the metadata.
  server_.route("/api/yggdrasil", [&](const test::http::RecordedRequest&) {
    app_.handle().state<ManagedAccountInfo>().lock().value()->auth_servers.push_back(entry(url + "/"));
    return json_reply(kServerMeta);
  });
  EXPECT_EQ(error_of(call1("add_auth_server", "authUrl", url)), "DUPLICATE");
  const auto servers = store().auth_servers;
  EXPECT_EQ(std::count_if(servers.begin(), servers.end(),
                          [&](const AuthServerInfo& e) { return normalize_url(e.auth_url) == normalize_url(url); }),
            1);
}

TEST_F(AuthServerCommandsTest, MetadataAnswersGiveTheViewAndTheClientIdentifier) {
  start_with({});
  test::http::TestServer discovery;
  discovery.route("/shared", json_reply(R"({"shared_client_id":"abc"})"));
  discovery.route("/number", json_reply(R"({"shared_client_id":5})"));
  discovery.route("/broken", status_reply(200, {}, "<html>"));
  const auto meta_with = [](const std::string& openid) {
    return R"({"meta":{"feature.openid_configuration_url":")" + openid + R"("}})";
  };
  struct Case {
    std::string name;
    Reply reply;
    std::string error;  // empty: success
    std::optional<std::string> client_id;
  };
  test::http::TestServer closed;
  const std::string closed_url = closed.url("/c");
  closed.stop();
  const std::vector<Case> cases = {
      {"error status with JSON", json_reply("{}", 404), "", std::nullopt},
      {"not JSON", status_reply(200, {}, "{"), "INVALID", std::nullopt},
      {"shared client", json_reply(meta_with(discovery.url("/shared"))), "", "abc"},
      {"number client", json_reply(meta_with(discovery.url("/number"))), "", std::nullopt},
      {"discovery not JSON", json_reply(meta_with(discovery.url("/broken"))), "INVALID", std::nullopt},
      {"discovery address unparsable", json_reply(meta_with("::")), "INVALID", std::nullopt},
      {"discovery not http", json_reply(meta_with("file:///etc/passwd")), "INVALID", std::nullopt},
  };
  for (const Case& c : cases) {
    server_.route("/m", c.reply);
    auto fetched = shell_.runtime->block_on(fetch_auth_server_meta(app_.handle().state<tasks::net::HttpClient>(),
                                                                   server_.url("/m")));
    ASSERT_TRUE(fetched) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(fetched->error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(*fetched) << c.name << ": " << fetched->error().message;
    EXPECT_EQ((*fetched)->auth_url, server_.url("/m"));
    EXPECT_EQ((*fetched)->client_id, c.client_id) << c.name;
    EXPECT_GT((*fetched)->timestamp, 1700000000000u);
    if (c.name == "error status with JSON") {
      const AuthServer view = AuthServer::from_info(**fetched);
      EXPECT_EQ(view.name, "");
      EXPECT_EQ(view.homepage_url, "");
      EXPECT_FALSE(view.features.non_email_login);
      EXPECT_EQ(view.features.openid_configuration_url, "");
    }
  }
  EXPECT_EQ(discovery.request_count("/shared"), 1u) << "an IP-address host is always asked";
  // A discovery document that cannot be reached fails with the client's own text.
  server_.route("/m", json_reply(meta_with(closed_url)));
  auto unreachable = shell_.runtime->block_on(
      fetch_auth_server_meta(app_.handle().state<tasks::net::HttpClient>(), server_.url("/m")));
  ASSERT_TRUE(unreachable && !*unreachable);
  EXPECT_NE(unreachable->error().message, "INVALID");
  EXPECT_NE(unreachable->error().message, "");
}

TEST_F(AuthServerCommandsTest, AddStoresTheEntryAndTheListShowsIt) {
  start_with({});
  auto added = call1("add_auth_server", "authUrl", server_.url("/api/yggdrasil"));
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_TRUE(added->is_null());
  ASSERT_EQ(on_disk().auth_servers.size(), 2u);
  EXPECT_EQ(on_disk().auth_servers[1].auth_url, server_.url("/api/yggdrasil"));
  auto listed = call("retrieve_auth_server_list");
  ASSERT_TRUE(listed) << error_of(listed);
  ASSERT_EQ(listed->as_array().size(), 2u);
  const json::Value& view = listed->as_array()[1];
  EXPECT_EQ(json::to_compact_string(view),
            R"({"name":"Campus","authUrl":")" + server_.url("/api/yggdrasil") +
                R"(","homepageUrl":"https://h.example/","registerUrl":"","features":{"nonEmailLogin":true,)"
                R"("openidConfigurationUrl":""},"clientId":null,"redirectUri":null,"clientSecret":null})");
  // Unreachable: nothing stored.
  server_.route("/gone", status_reply(200, {}, "x"));
  EXPECT_EQ(error_of(call1("add_auth_server", "authUrl", server_.url("/gone"))), "INVALID");
  EXPECT_EQ(store().auth_servers.size(), 2u);
}

TEST_F(AuthServerCommandsTest, DeleteRemovesTheServerItsPlayersAndMovesTheSelection) {
  const std::string a = server_.url("/a");
  const std::string b = server_.url("/b");
  const PlayerInfo pa = player_of("PA", a, "0f8fad5b-d9cb-469f-a165-70867728950e");
  const PlayerInfo pb = player_of("PB", b, "11111111-2222-3333-4444-555555555555");
  const PlayerInfo off = testing::offline_player("Off", "21111111-2222-3333-4444-555555555555");
  start_with({entry(a), entry(b)}, {pa, off, pb}, pa.id);

  for (const std::string& builtin : {builtin_server_root(), builtin_server_root().substr(0, builtin_server_root().size() - 1)}) {
    EXPECT_EQ(error_of(call1("delete_auth_server", "url", builtin)), "INVALID") << builtin;
  }
  // Scheme and host in capitals; the path keeps its case.
  const auto path_at = builtin_server_root().find('/', builtin_server_root().find("://") + 3);
  std::string upper = builtin_server_root();
  for (std::size_t i = 0; i < path_at; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
  EXPECT_EQ(error_of(call1("delete_auth_server", "url", upper)), "INVALID");
  EXPECT_EQ(error_of(call1("delete_auth_server", "url", a + "/")), "NOT_FOUND") << "compared exactly";
  EXPECT_EQ(store().players.size(), 3u);

  ASSERT_TRUE(call1("delete_auth_server", "url", a));
  EXPECT_EQ(on_disk().players, (std::vector<PlayerInfo>{off, pb}));
  EXPECT_EQ(on_disk().auth_servers.size(), 2u);
  EXPECT_EQ(config()->states.shared.selected_player_id, off.id) << "the first remaining player of any kind";
  EXPECT_EQ(selection_events().size(), 1u);

  ASSERT_TRUE(call1("delete_auth_server", "url", b));
  EXPECT_EQ(config()->states.shared.selected_player_id, off.id) << "another server's player stays selected";
  EXPECT_TRUE(fs::exists(config_dir() / "olvex.conf.json")) << "the configuration is saved all the same";
  EXPECT_EQ(selection_events().size(), 1u);
}

TEST_F(AuthServerCommandsTest, DeletingTheLastPlayersServerEmptiesTheSelection) {
  const std::string a = server_.url("/a");
  const PlayerInfo pa = player_of("PA", a, "0f8fad5b-d9cb-469f-a165-70867728950e");
  start_with({entry(a)}, {pa}, pa.id);
  ASSERT_TRUE(call1("delete_auth_server", "url", a));
  EXPECT_EQ(config()->states.shared.selected_player_id, "");
  EXPECT_TRUE(on_disk().players.empty());
}

TEST_F(AuthServerCommandsTest, TheStartUpRefreshKeepsUnreachableServersAndDropsNullOnes) {
  test::http::TestServer closed;
  const std::string gone = closed.url("/gone");
  const std::string gone_null = closed.url("/null");
  closed.stop();
  start_with({entry(gone, R"({"meta":{"serverName":"Old"}})"), entry(gone_null, "null"),
              entry(server_.url("/api/yggdrasil"))});
  const std::size_t before = store().auth_servers.size();
  ASSERT_TRUE(shell_.runtime->block_on(refresh_auth_servers_at_startup(app_.handle())));
  const AccountInfo after = store();
  const auto find = [&](const std::string& url) -> const AuthServerInfo* {
    for (const AuthServerInfo& e : after.auth_servers) if (e.auth_url == url) return &e;
    return nullptr;
  };
  ASSERT_NE(find(gone), nullptr);
  EXPECT_EQ(find(gone)->timestamp, 5u) << "kept as it was";
  EXPECT_EQ(find(gone_null), nullptr);
  ASSERT_NE(find(server_.url("/api/yggdrasil")), nullptr);
  EXPECT_EQ(AuthServer::from_info(*find(server_.url("/api/yggdrasil"))).name, "Campus");
  EXPECT_EQ(after.auth_servers.back().auth_url, server_.url("/api/yggdrasil")) << "the order is kept";
  EXPECT_EQ(on_disk().auth_servers.size(), before) << "the file waits for the next save";
}

TEST(AuthServerMerge, ServersAddedOrDeletedDuringTheRefreshStayThatWay) {
  const auto with = [](const std::string& url, std::uint64_t stamp, const char* meta = "{}") {
    AuthServerInfo info;
    info.auth_url = url;
    info.timestamp = stamp;
    info.metadata.value = json::parse(meta).value();
    return info;
  };
  std::vector<AuthServerInfo> current = {with("https://a", 1), with("https://c", 1), with("https://d", 1)};
  const std::vector<AuthServerInfo> refreshed = {with("https://a", 2), with("https://b", 2),
                                                 with("https://d", 2, "null")};
  merge_refreshed_servers(current, refreshed);
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], with("https://a", 2));
  EXPECT_EQ(current[1], with("https://c", 1)) << "added meanwhile, kept; b was deleted meanwhile, not brought back";
}

TEST_F(AuthServerCommandsTest, CancelClearsTheWaitingFlag) {
  start_with({});
  app_.handle().state<ManagedAccountInfo>().lock().value()->is_oauth_processing = true;
  auto cancelled = call("cancel_oauth");
  ASSERT_TRUE(cancelled) << error_of(cancelled);
  EXPECT_FALSE(store().is_oauth_processing);
}

}  // namespace
}  // namespace olvex::account
