#include "account/helpers/vkelm/vkelm_login.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "account/account_state.hpp"
#include "account/injector_jar.hpp"
#include "account/openid_signin.hpp"
#include "account/platform_settings.hpp"
#include "account/region_check.hpp"
#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "account/helpers/vkelm/vkelm_stream.hpp"
#include "account/helpers/vkelm_presence/presence.hpp"
#include "launcher_config/key_path_access.hpp"
#include "launcher_config/managed_config.hpp"
#include "runtime/runtime.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

using launcher_config::ManagedLauncherConfig;

// The sign-in's commit: the new players in place of every platform player, the account and the
// session stored and saved, and the platform's chosen profile made the launch player.
utils::Result<void, utils::OlvexError> commit_sign_in(const shell::AppHandle& app,
                                                      authlib_injector::OAuthProfileImport imported,
                                                      const VkelmAccount& account) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  remove_vkelm_players(accounts->players);
  for (PlayerInfo& player : imported.players) accounts->players.push_back(std::move(player));
  accounts->vkelm_account = account;
  accounts->vkelm_session = VkelmSession{imported.tokens.access_token, imported.tokens.refresh_token};
  OLVEX_CHECK(save_account_store(app, *accounts));
  if (imported.selected_id.empty()) return utils::ok;
  return select_launch_player(app, imported.selected_id);
}

}  // namespace

utils::Result<void, utils::OlvexError> select_launch_player(const shell::AppHandle& app, std::string_view id) {
  OLVEX_TRY(auto config, app.state<ManagedLauncherConfig>().lock());
  OLVEX_CHECK(launcher_config::update_launcher_config_partial(*config, app, launcher_config::kSelectedPlayerIdPath,
                                                              launcher_config::json_string_text(id)));
  auto saved = launcher_config::save_launcher_config(app, *config);
  if (!saved) return utils::fail(utils::OlvexError(saved.error()));
  return utils::ok;
}

VkelmTask<VkelmAccount> login_vkelm_account(shell::AppHandle app, DeviceAuthResponseInfo auth_info) {
  VkelmAccount signed_in;
  {
    const runtime::detail::AsyncLockToken held = co_await vkelm_session_lock(app).lock();
    // The agent is needed only to launch; a sign-in goes on without it.
    (void)co_await ensure_authlib_injector_jar(app);
    auto entry = get_auth_server_by_url(app, builtin_server_root());
    if (!entry) co_return utils::fail(std::move(entry).error());
    const authlib_injector::ServerOAuth server = builtin_auth_server(*entry);
    auto config = co_await authlib_injector::fetch_openid_config(app, server.openid_configuration_url);
    if (!config) co_return utils::fail(std::move(config).error());
    auto tokens = co_await authlib_injector::poll_device_code_tokens(app, std::move(auth_info), *config, server);
    if (!tokens) co_return utils::fail(std::move(tokens).error());
    auto imported = co_await authlib_injector::import_oauth_profiles(app, builtin_server_root(), *tokens);
    if (!imported) co_return utils::fail(std::move(imported).error());
    auto account = co_await vkelm_account_fetch_with_token(app, imported->tokens.access_token, imported->selected_id);
    if (!account) co_return utils::fail(std::move(account).error());
    if (auto committed = commit_sign_in(app, std::move(imported).value(), *account); !committed) {
      co_return utils::fail(std::move(committed).error());
    }
    signed_in = std::move(account).value();
  }
  start_friend_message_stream(app);
  if (auto region = co_await network_region_check(app); !region) co_return utils::fail(std::move(region).error());
  (void)app.runtime().spawn(vkelm_presence::vkelm_post_login_task(app));
  co_return signed_in;
}

utils::Result<std::optional<VkelmAccount>, utils::OlvexError> retrieve_vkelm_account(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  return accounts->vkelm_account;
}

VkelmTask<void> logout_vkelm_account(shell::AppHandle app) {
  stop_friend_message_stream(app);
  // Its outcome is not the sign-out's: without a session it ends before sending anything.
  (void)co_await vkelm_presence::send_vkelm_presence_offline(app);
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    std::vector<std::string> removed;
    for (const PlayerInfo& player : (*accounts)->players) {
      if (is_platform_player(player)) removed.push_back(player.id);
    }
    std::erase_if((*accounts)->players, [&](const PlayerInfo& player) {
      return std::find(removed.begin(), removed.end(), player.id) != removed.end();
    });
    (*accounts)->vkelm_account.reset();
    (*accounts)->vkelm_session.reset();
    if (auto saved = save_account_store(app, **accounts); !saved) co_return utils::fail(std::move(saved).error());
    auto config = app.state<ManagedLauncherConfig>().lock();
    if (!config) co_return utils::fail(utils::OlvexError(config.error()));
    const std::string& selected = (*config)->states.shared.selected_player_id;
    if (std::find(removed.begin(), removed.end(), selected) != removed.end()) {
      const std::string next = (*accounts)->players.empty() ? std::string() : (*accounts)->players.front().id;
      if (auto changed = launcher_config::update_launcher_config_partial(
              **config, app, launcher_config::kSelectedPlayerIdPath, launcher_config::json_string_text(next));
          !changed) {
        co_return utils::fail(std::move(changed).error());
      }
      if (auto saved = launcher_config::save_launcher_config(app, **config); !saved) {
        co_return utils::fail(utils::OlvexError(saved.error()));
      }
    }
  }
  co_return co_await network_region_check(app);
}

}  // namespace olvex::account::helpers::vkelm
