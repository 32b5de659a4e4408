#include "account/account_services.hpp"

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "account/helpers/vkelm_presence/presence.hpp"
#include "account/helpers/vkelm/vkelm_wardrobe.hpp"
#include "account/microsoft_signin.hpp"
#include "account/openid_signin.hpp"
#include "account/password_login.hpp"

namespace olvex::account {

AccountTask<PlayerInfo> SignInService::refresh_openid_player(shell::AppHandle app, PlayerInfo player, AuthServer server) {
  using namespace authlib_injector;
  auto config = co_await fetch_openid_config(app, server.features.openid_configuration_url);
  if (!config) co_return utils::fail(std::move(config).error());
  auto key_set = co_await fetch_openid_jwks(app, config->jwks_uri);
  if (!key_set) co_return utils::fail(std::move(key_set).error());
  ServerOAuth oauth{server.features.openid_configuration_url, server.client_id, server.redirect_uri,
                    server.client_secret};
  auto tokens = co_await refresh_oauth_token(app, player.refresh_token.value_or(""), std::move(oauth));
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  co_return co_await verify_id_token_and_select_profile(app, player.auth_server_url, server.client_id,
                                                        std::move(key_set).value(), std::move(tokens).value(),
                                                        player.uuid.hyphenated());
}

AccountTask<PlayerInfo> SignInService::yggdrasil_token_refresh(shell::AppHandle app, PlayerInfo player, bool select) {
  return authlib_injector::yggdrasil_token_refresh(std::move(app), std::move(player), select);
}

AccountTask<PlayerInfo> SignInService::refresh_microsoft_token(shell::AppHandle app, PlayerInfo player) {
  return microsoft::refresh_microsoft_token(std::move(app), std::move(player));
}

AccountTask<std::string> SignInService::ensure_microsoft_access_token(shell::AppHandle app, PlayerInfo player) {
  return microsoft::ensure_microsoft_access_token(std::move(app), std::move(player));
}

AccountTask<SessionTokens> PlatformService::ensure_vkelm_access_token(shell::AppHandle app,
                                                                     std::optional<std::string> stale) {
  return helpers::vkelm::ensure_vkelm_access_token(std::move(app), std::move(stale));
}

AccountTask<json::Value> PlatformService::vkelm_authorized_delete(shell::AppHandle app, std::string path) {
  return helpers::vkelm::vkelm_authorized_delete(std::move(app), std::move(path));
}

AccountTask<void> PlatformService::vkelm_texture_request(shell::AppHandle app, std::string uuid_simple,
                                                         std::string type, std::optional<std::string> hash) {
  return helpers::vkelm::vkelm_texture_request(std::move(app), std::move(uuid_simple), std::move(type),
                                               std::move(hash));
}

AccountTask<std::vector<VkelmTexture>> PlatformService::fetch_vkelm_wardrobe(shell::AppHandle app, std::string type) {
  return helpers::vkelm::fetch_vkelm_wardrobe(std::move(app), std::move(type));
}

PlatformService& platform_service(const shell::AppHandle& app) {
  static PlatformService without_session;
  AccountServices* services = app.try_state<AccountServices>();
  if (services == nullptr || services->platform == nullptr) return without_session;
  return *services->platform;
}

utils::Result<SessionTokens, utils::OlvexError> PlatformService::load_vkelm_session_tokens(shell::AppHandle app) {
  return account::load_vkelm_session_tokens(app);
}

AccountTask<json::Value> PlatformService::vkelm_post_json(shell::AppHandle app, std::string path, json::Value body) {
  return helpers::vkelm::vkelm_post_json(std::move(app), std::move(path), std::move(body));
}

AccountTask<void> PlatformService::send_vkelm_presence(shell::AppHandle app) {
  return helpers::vkelm_presence::send_vkelm_presence(std::move(app));
}

}  // namespace olvex::account
