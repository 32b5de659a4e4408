#include "account/device_code_commands.hpp"

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/injector_jar.hpp"
#include "account/microsoft_signin.hpp"
#include "account/openid_signin.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "shell/command_registry.hpp"

namespace olvex::account {

OLVEX_COMMAND_ARG_TYPE(PlayerType, "PlayerType")
OLVEX_COMMAND_ARG_TYPE(DeviceAuthResponseInfo, "DeviceAuthResponseInfo")

namespace {

using Status = utils::Result<void, utils::OlvexError>;
using launcher_config::ManagedLauncherConfig;

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

utils::Result<authlib_injector::ServerOAuth, utils::OlvexError> server_oauth(const shell::AppHandle& app,
                                                                             std::string_view url) {
  OLVEX_TRY(auto entry, get_auth_server_by_url(app, url));
  const AuthServer server = AuthServer::from_info(entry);
  return authlib_injector::ServerOAuth{server.features.openid_configuration_url, server.client_id,
                                       server.redirect_uri, server.client_secret};
}

boost::asio::awaitable<utils::Result<PlayerInfo, utils::OlvexError>> openid_login(const shell::AppHandle& app,
                                                                                  DeviceAuthResponseInfo info,
                                                                                  std::string url) {
  auto server = server_oauth(app, url);
  if (!server) co_return utils::fail(std::move(server).error());
  co_return co_await authlib_injector::oauth_device_code_login(app, std::move(info), std::move(url),
                                                               std::move(server).value());
}

Status store_and_select(const shell::AppHandle& app, PlayerInfo player) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  if (accounts->find_player(player.id) != nullptr) return utils::fail(code(AccountError::Duplicate));
  OLVEX_CHECK(launcher_config::update_launcher_config_partial(*config, app, launcher_config::kSelectedPlayerIdPath,
                                                              launcher_config::json_string_text(player.id)));
  auto saved = launcher_config::save_launcher_config(app, *config);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  accounts->players.push_back(std::move(player));
  return save_account_store(app, *accounts);
}

}  // namespace

boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> fetch_oauth_code(
    shell::AppHandle app, PlayerType type, std::string auth_server_url) {
  switch (type) {
    case PlayerType::Offline: break;
    case PlayerType::Microsoft: co_return co_await microsoft::request_microsoft_device_code(app);
    case PlayerType::ThirdParty: {
      auto server = server_oauth(app, auth_server_url);
      if (!server) co_return utils::fail(std::move(server).error());
      co_return co_await authlib_injector::request_oauth_device_code(app, std::move(server).value());
    }
  }
  co_return utils::fail(code(AccountError::Invalid));
}

boost::asio::awaitable<Status> add_player_oauth(shell::AppHandle app, PlayerType type, DeviceAuthResponseInfo info,
                                                std::string auth_server_url) {
  utils::Result<PlayerInfo, utils::OlvexError> player = utils::fail(code(AccountError::Invalid));
  switch (type) {
    case PlayerType::Offline: co_return utils::fail(code(AccountError::Invalid));
    case PlayerType::ThirdParty:
      // The agent is needed only to launch; a sign-in goes on without it.
      (void)co_await ensure_authlib_injector_jar(app);
      player = co_await openid_login(app, std::move(info), std::move(auth_server_url));
      break;
    case PlayerType::Microsoft: player = co_await microsoft::microsoft_device_code_login(app, std::move(info)); break;
  }
  if (!player) co_return utils::fail(std::move(player).error());
  co_return store_and_select(app, std::move(player).value());
}

boost::asio::awaitable<Status> relogin_player_oauth(shell::AppHandle app, std::string player_id,
                                                    DeviceAuthResponseInfo info) {
  std::optional<PlayerInfo> stored;
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    if (const PlayerInfo* found = (*accounts)->find_player(player_id)) stored = *found;
  }
  if (!stored) co_return utils::fail(code(AccountError::NotFound));
  utils::Result<PlayerInfo, utils::OlvexError> player = utils::fail(code(AccountError::Invalid));
  switch (stored->player_type) {
    case PlayerType::Offline: co_return utils::fail(code(AccountError::Invalid));
    case PlayerType::Microsoft: player = co_await microsoft::microsoft_device_code_login(app, std::move(info)); break;
    case PlayerType::ThirdParty:
      player = co_await openid_login(app, std::move(info), stored->auth_server_url.value_or(""));
      break;
  }
  if (!player) co_return utils::fail(std::move(player).error());
  co_return replace_player(app, player_id, std::move(player).value());
}

void register_device_code_commands(shell::CommandRegistry& commands) {
  commands.add("fetch_oauth_code",
               [](shell::CommandContext& ctx, PlayerType type, std::string url)
                   -> boost::asio::awaitable<utils::Result<DeviceAuthResponseInfo, utils::OlvexError>> {
                 return fetch_oauth_code(ctx.app, type, std::move(url));
               });
  commands.add("add_player_oauth",
               [](shell::CommandContext& ctx, PlayerType type, DeviceAuthResponseInfo info,
                  std::string url) -> boost::asio::awaitable<Status> {
                 return add_player_oauth(ctx.app, type, std::move(info), std::move(url));
               });
  commands.add("relogin_player_oauth",
               [](shell::CommandContext& ctx, std::string player_id,
                  DeviceAuthResponseInfo info) -> boost::asio::awaitable<Status> {
                 return relogin_player_oauth(ctx.app, std::move(player_id), std::move(info));
               });
}

}  // namespace olvex::account
