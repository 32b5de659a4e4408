#include "account/password_login.hpp"

#include <algorithm>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/injector_jar.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/command_registry.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::account::authlib_injector {

OLVEX_RECORD_DEFINE(YggdrasilSession, "YggdrasilSession", Lenient,
                    field("accessToken", &YggdrasilSession::access_token, Required),
                    field("selectedProfile", &YggdrasilSession::selected_profile, Optional),
                    field("availableProfiles", &YggdrasilSession::available_profiles, Optional));

namespace {

using Status = utils::Result<void, utils::OlvexError>;
using launcher_config::ManagedLauncherConfig;

constexpr std::size_t kSessionLimit = std::size_t{1} << 20;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

// Sends the JSON body; the answer's session, or the error the caller's table gives.
boost::asio::awaitable<utils::Result<YggdrasilSession, utils::OlvexError>> post_session(
    const shell::AppHandle& app, const std::string& url_text, std::string body, AccountError refused) {
  auto url = utils::url::Url::parse(url_text);
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Content-Type", "application/json");
  request.body(std::move(body));
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  if (response->status() < 200 || response->status() > 299) co_return utils::fail(code(refused));
  auto text = co_await response->read_all(kSessionLimit);
  if (!text) co_return utils::fail(code(AccountError::ParseError));
  YggdrasilSession session;
  if (!codec::decode_text(*text, session)) co_return utils::fail(code(AccountError::ParseError));
  co_return session;
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> player_of(
    const shell::AppHandle& app, const std::string& server_url, const std::string& account,
    const std::string& access_token, const YggdrasilProfile& short_profile) {
  auto profile = co_await fetch_yggdrasil_profile(app, server_url, short_profile.id);
  if (!profile) co_return utils::fail(std::move(profile).error());
  co_return co_await parse_profile_textures(app, access_token, std::nullopt, server_url, account,
                                            std::move(profile).value());
}

Status select_store_and_save(const shell::AppHandle& app, PlayerInfo player) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  // Checked again here: two logins of one account at once store it once.
  if (accounts->find_player(player.id) != nullptr) return utils::fail(code(AccountError::Duplicate));
  OLVEX_CHECK(launcher_config::update_launcher_config_partial(*config, app, launcher_config::kSelectedPlayerIdPath,
                                                              launcher_config::json_string_text(player.id)));
  accounts->players.push_back(std::move(player));
  OLVEX_CHECK(save_account_store(app, *accounts));
  auto saved = launcher_config::save_launcher_config(app, *config);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  return utils::ok;
}

}  // namespace

std::string password_login_body(const std::string& username, const std::string& password) {
  return json::to_compact_string(json::Value::object({
      {"agent", json::Value::object({{"name", json::Value("Minecraft")}, {"version", json::Value(1)}})},
      {"password", json::Value(password)},
      {"username", json::Value(username)},
  }));
}

std::string token_refresh_body(const PlayerInfo& player, bool select_profile) {
  json::Value selected;
  if (select_profile) {
    selected = json::Value::object({{"id", json::Value(player.uuid.simple())}, {"name", json::Value(player.name)}});
  }
  return json::to_compact_string(json::Value::object({
      {"accessToken", json::Value(player.access_token.value_or(""))},
      {"selectedProfile", std::move(selected)},
      {"availableProfiles", json::Value()},
  }));
}

boost::asio::awaitable<utils::Result<PasswordLoginResult, utils::OlvexError>> yggdrasil_password_login(
    shell::AppHandle app, std::string server_url, std::string username, std::string password) {
  auto session = co_await post_session(app, server_url + "/authserver/authenticate",
                                       password_login_body(username, password), AccountError::Invalid);
  if (!session) co_return utils::fail(std::move(session).error());
  PasswordLoginResult result;
  std::vector<YggdrasilProfile> wanted;
  if (session->selected_profile) {
    wanted.push_back(*session->selected_profile);
    result.selected = true;
  } else if (session->available_profiles && !session->available_profiles->empty()) {
    wanted = *session->available_profiles;
  } else {
    co_return utils::fail(code(AccountError::NotFound));
  }
  for (const YggdrasilProfile& profile : wanted) {
    auto player = co_await player_of(app, server_url, username, session->access_token, profile);
    if (!player) co_return utils::fail(std::move(player).error());
    result.candidates.push_back(std::move(player).value());
  }
  co_return result;
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> yggdrasil_token_refresh(shell::AppHandle app,
                                                                                             PlayerInfo player,
                                                                                             bool select_profile) {
  const std::string server = player.auth_server_url.value_or("");
  auto session = co_await post_session(app, server + "/authserver/refresh", token_refresh_body(player, select_profile),
                                       AccountError::Expired);
  if (!session) co_return utils::fail(std::move(session).error());
  if (!session->selected_profile) co_return utils::fail(code(AccountError::ParseError));
  auto profile = co_await fetch_yggdrasil_profile(app, server, session->selected_profile->id);
  if (!profile) co_return utils::fail(std::move(profile).error());
  co_return co_await parse_profile_textures(app, session->access_token, std::nullopt, player.auth_server_url,
                                            player.auth_account.value_or(""), std::move(profile).value());
}

boost::asio::awaitable<utils::Result<std::vector<Player>, utils::OlvexError>> add_player_3rdparty_password(
    shell::AppHandle app, std::string auth_server_url, std::string username, std::string password) {
  // The agent is needed only to launch; a sign-in goes on without it.
  (void)co_await ensure_authlib_injector_jar(app);
  auto login = co_await yggdrasil_password_login(app, auth_server_url, std::move(username), std::move(password));
  if (!login) co_return utils::fail(std::move(login).error());
  std::vector<PlayerInfo> candidates = std::move(login->candidates);
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    std::erase_if(candidates, [&](const PlayerInfo& p) { return (*accounts)->find_player(p.id) != nullptr; });
  }
  if (candidates.size() > 1) {
    auto views = players_to_front_end(candidates, {});
    if (!views) co_return utils::fail(utils::OlvexError(views.error()));
    co_return std::move(views).value();
  }
  if (candidates.empty()) co_return utils::fail(code(AccountError::Duplicate));
  PlayerInfo player = std::move(candidates.front());
  if (!login->selected) {
    auto bound = co_await yggdrasil_token_refresh(app, std::move(player), true);
    if (!bound) co_return utils::fail(std::move(bound).error());
    player = std::move(bound).value();
  }
  if (auto stored = select_store_and_save(app, std::move(player)); !stored) co_return utils::fail(stored.error());
  co_return std::vector<Player>{};
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> relogin_player_3rdparty_password(
    shell::AppHandle app, std::string player_id, std::string password) {
  std::optional<PlayerInfo> stored;
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    if (const PlayerInfo* found = (*accounts)->find_player(player_id)) stored = *found;
  }
  if (!stored) co_return utils::fail(code(AccountError::NotFound));
  if (stored->player_type != PlayerType::ThirdParty) co_return utils::fail(code(AccountError::Invalid));
  auto login = co_await yggdrasil_password_login(app, stored->auth_server_url.value_or(""),
                                                 stored->auth_account.value_or(""), std::move(password));
  if (!login) co_return utils::fail(std::move(login).error());
  auto match = std::find_if(login->candidates.begin(), login->candidates.end(),
                            [&](const PlayerInfo& p) { return p.uuid == stored->uuid; });
  if (match == login->candidates.end()) co_return utils::fail(code(AccountError::NotFound));
  PlayerInfo player = std::move(*match);
  if (!login->selected) {
    auto bound = co_await yggdrasil_token_refresh(app, std::move(player), true);
    if (!bound) co_return utils::fail(std::move(bound).error());
    player = std::move(bound).value();
  }
  co_return replace_player(app, player_id, std::move(player));
}

void register_password_login_commands(shell::CommandRegistry& commands) {
  commands.add("add_player_3rdparty_password",
               [](shell::CommandContext& ctx, std::string url, std::string username, std::string password)
                   -> boost::asio::awaitable<utils::Result<std::vector<Player>, utils::OlvexError>> {
                 return add_player_3rdparty_password(ctx.app, std::move(url), std::move(username),
                                                     std::move(password));
               });
  commands.add("relogin_player_3rdparty_password",
               [](shell::CommandContext& ctx, std::string player_id, std::string password)
                   -> boost::asio::awaitable<utils::Result<void, utils::OlvexError>> {
                 return relogin_player_3rdparty_password(ctx.app, std::move(player_id), std::move(password));
               });
}

}  // namespace olvex::account::authlib_injector
