#include "launch/commands/validate_player.hpp"

#include <optional>
#include <string>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_services.hpp"
#include "account/account_state.hpp"
#include "account/injector_jar.hpp"
#include "account/local_auth_state.hpp"
#include "account/microsoft_signin.hpp"
#include "account/platform_settings.hpp"
#include "launch/models/launch_error.hpp"
#include "launch/models/launching_state.hpp"
#include "runtime/blocking_pool.hpp"
#include "tasks/net/client.hpp"
#include "tasks/net/request.hpp"
#include "utils/json/value.hpp"
#include "utils/url/url.hpp"

namespace olvex::launch {
namespace {

using account::AccountError;
using account::PlayerInfo;
using account::PlayerType;
using utils::OlvexError;

using Answer = utils::Result<bool, OlvexError>;

OlvexError code(AccountError error) { return OlvexError(error); }

std::string without_trailing_slashes(std::string text) {
  while (text.ends_with('/')) text.pop_back();
  return text;
}

utils::Result<void, OlvexError> record_player(const shell::AppHandle& app, PlayerInfo player,
                                              std::optional<std::string> metadata) {
  auto locked = app.state<ManagedLaunchingQueue>().lock();
  if (!locked) return utils::fail(OlvexError(locked.error()));
  if ((*locked)->empty()) return utils::fail(OlvexError(LaunchError::LaunchingStateNotFound));
  LaunchingState& last = (*locked)->back();
  last.current_step = kStepPlayerValidated;
  last.selected_player = std::move(player);
  last.auth_server_meta = std::move(metadata);
  return utils::ok;
}

boost::asio::awaitable<Answer> offline_player(shell::AppHandle app, PlayerInfo player) {
  auto ensuring = account::ensure_authlib_injector_jar(app);
  auto jar = co_await std::move(ensuring);
  if (!jar) {
    // Without the agent the game runs as a plain offline game.
    if (auto recorded = record_player(app, std::move(player), std::nullopt); !recorded) {
      co_return utils::fail(std::move(recorded).error());
    }
    co_return true;
  }
  auto& server = app.state<account::ManagedLocalYggServerState>();
  {
    auto locked = server.lock();
    if (!locked) co_return utils::fail(OlvexError(locked.error()));
    player.auth_server_url = (*locked)->base_url;
  }
  // Waits for the server's key pair, which may still be in the making.
  auto registering = [&server, player] { return account::register_offline_player_for_launch(server, player); };
  auto registered = co_await runtime::run_blocking(std::move(registering));
  if (!registered) co_return utils::fail(std::move(registered).error());
  if (auto recorded = record_player(app, std::move(player), std::move(*registered)); !recorded) {
    co_return utils::fail(std::move(recorded).error());
  }
  co_return true;
}

// POST <authServerUrl>/authserver/validate {"accessToken": ...}: 2xx true, else false.
boost::asio::awaitable<Answer> validate_token(shell::AppHandle app, const PlayerInfo& player) {
  auto url = utils::url::Url::parse(player.auth_server_url.value_or("") + "/authserver/validate");
  if (!url) co_return utils::fail(code(AccountError::NetworkError));
  auto request = tasks::net::Request::post(std::move(*url));
  request.header("Content-Type", "application/json");
  const json::Value token = player.access_token ? json::Value(*player.access_token) : json::Value();
  request.body(json::to_compact_string(json::Value::object({{"accessToken", token}})));
  auto response = co_await app.state<tasks::net::HttpClient>().send(std::move(request));
  if (!response) co_return utils::fail(code(AccountError::NetworkError));
  co_return response->status() >= 200 && response->status() <= 299;
}

boost::asio::awaitable<Answer> third_party_player(shell::AppHandle app, PlayerInfo player) {
  auto ensuring = account::ensure_authlib_injector_jar(app);
  auto jar = co_await std::move(ensuring);
  if (!jar) co_return utils::fail(OlvexError(LaunchError::AuthlibInjectorNotReady));
  auto server = account::get_auth_server_by_url(app, player.auth_server_url.value_or(""));
  if (!server) co_return utils::fail(std::move(server).error());
  const std::string metadata = json::to_compact_string(server->metadata.value);
  if (auto recorded = record_player(app, player, metadata); !recorded) co_return utils::fail(std::move(recorded).error());
  co_return co_await validate_token(app, player);
}

boost::asio::awaitable<utils::Result<std::uint16_t, OlvexError>> probe_profile(shell::AppHandle app,
                                                                               std::string token) {
  co_return co_await account::microsoft::fetch_minecraft_profile(std::move(app), std::move(token));
}

bool ok_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// After a 401: one renewal of the stored player and a second probe. Answers whether the
// second probe passed.
boost::asio::awaitable<Answer> renew_and_probe(shell::AppHandle app, const std::string& player_id) {
  PlayerInfo stored;
  {
    auto accounts = app.state<account::ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(OlvexError(accounts.error()));
    const PlayerInfo* found = (*accounts)->find_player(player_id);
    if (found == nullptr) co_return utils::fail(code(AccountError::NotFound));
    stored = *found;
  }
  auto& sign_in = *app.state<account::AccountServices>().sign_in;
  auto refreshing = sign_in.refresh_microsoft_token(app, std::move(stored));
  auto renewed = co_await std::move(refreshing);
  if (!renewed) {
    if (renewed.error().message == "EXPIRED") co_return false;
    co_return utils::fail(std::move(renewed).error());
  }
  if (!renewed->access_token) co_return utils::fail(code(AccountError::Invalid));
  const std::string token = *renewed->access_token;
  if (auto replaced = account::replace_player(app, player_id, std::move(*renewed)); !replaced) {
    co_return utils::fail(std::move(replaced).error());
  }
  auto probed = co_await probe_profile(app, token);
  if (!probed) co_return utils::fail(code(AccountError::NetworkError));
  co_return ok_status(*probed);
}

boost::asio::awaitable<Answer> by_kind(shell::AppHandle app, PlayerInfo player);

boost::asio::awaitable<Answer> microsoft_player(shell::AppHandle app, PlayerInfo player) {
  auto& sign_in = *app.state<account::AccountServices>().sign_in;
  auto ensuring = sign_in.ensure_microsoft_access_token(app, player);
  auto token = co_await std::move(ensuring);
  if (!token) {
    if (token.error().message == "EXPIRED") co_return false;
    co_return utils::fail(std::move(token).error());
  }
  auto probed = co_await probe_profile(app, *token);
  if (!probed) co_return utils::fail(code(AccountError::NetworkError));
  if (*probed == 401) {
    auto renewing = renew_and_probe(app, player.id);
    auto passed = co_await std::move(renewing);
    if (!passed || !*passed) co_return passed;
  } else if (!ok_status(*probed)) {
    co_return false;
  }
  // The selection may have changed meanwhile: the player is taken afresh.
  auto current = account::get_selected_player(app);
  if (!current) co_return utils::fail(std::move(current).error());
  if (current->player_type != PlayerType::Microsoft) co_return co_await by_kind(app, std::move(*current));
  if (auto recorded = record_player(app, std::move(*current), std::nullopt); !recorded) {
    co_return utils::fail(std::move(recorded).error());
  }
  co_return true;
}

boost::asio::awaitable<Answer> by_kind(shell::AppHandle app, PlayerInfo player) {
  switch (player.player_type) {
    case PlayerType::Offline:
      co_return co_await offline_player(std::move(app), std::move(player));
    case PlayerType::ThirdParty:
      co_return co_await third_party_player(std::move(app), std::move(player));
    case PlayerType::Microsoft:
      break;
  }
  co_return co_await microsoft_player(std::move(app), std::move(player));
}

}  // namespace

boost::asio::awaitable<Answer> validate_selected_player(shell::AppHandle app) {
  auto selected = account::get_selected_player(app);
  if (!selected) co_return utils::fail(std::move(selected).error());
  // Players of the community platform's own server need its session.
  if (selected->player_type == PlayerType::ThirdParty && selected->auth_server_url &&
      without_trailing_slashes(*selected->auth_server_url) == without_trailing_slashes(account::builtin_server_root())) {
    if (auto tokens = account::platform_service(app).load_vkelm_session_tokens(app); !tokens) co_return utils::fail(std::move(tokens).error());
  }
  co_return co_await by_kind(std::move(app), std::move(*selected));
}

}  // namespace olvex::launch
