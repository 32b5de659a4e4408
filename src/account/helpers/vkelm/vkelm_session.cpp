#include "account/helpers/vkelm/vkelm_session.hpp"

#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/auth_server.hpp"
#include "account/openid_signin.hpp"
#include "account/platform_settings.hpp"
#include "runtime/timeout.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account::helpers::vkelm {

namespace {

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

utils::Result<void, utils::OlvexError> expire_and_answer(const shell::AppHandle& app) {
  if (auto ended = handle_vkelm_session_expired(app); !ended) return ended;
  return utils::fail(code(AccountError::Expired));
}

}  // namespace

authlib_injector::ServerOAuth builtin_auth_server(const AuthServerInfo& entry) {
  const AuthServer server = auth_server_from_info(entry);
  authlib_injector::ServerOAuth oauth;
  oauth.openid_configuration_url = server.features.openid_configuration_url.empty()
                                       ? platform_openid_configuration_url()
                                       : server.features.openid_configuration_url;
  oauth.client_id = server.client_id && !server.client_id->empty() ? server.client_id
                                                                     : std::optional<std::string>(kPlatformClientId);
  oauth.redirect_uri = platform_redirect_uri();
  oauth.client_secret = std::string(kPlatformClientSecret);
  return oauth;
}

bool is_platform_player(const PlayerInfo& player) {
  return player.auth_server_url && is_builtin_auth_server_url(*player.auth_server_url);
}

void remove_vkelm_players(std::vector<PlayerInfo>& players) {
  std::erase_if(players, is_platform_player);
}

bool still_signed_in_as(const AccountInfo& store, std::string_view subject) {
  return store.vkelm_account && store.vkelm_account->subject == subject && store.vkelm_session_tokens();
}

runtime::detail::AsyncLock& vkelm_session_lock(const shell::AppHandle& app) {
  if (VkelmSessionLock* held = app.try_state<VkelmSessionLock>()) return held->lock;
  // Of two first uses at once, the first registration stays and both get it.
  app.managed().emplace<VkelmSessionLock>();
  return app.state<VkelmSessionLock>().lock;
}

VkelmTask<SessionTokens> ensure_vkelm_access_token(shell::AppHandle app, std::optional<std::string> stale) {
  runtime::detail::AsyncLock& lock = vkelm_session_lock(app);
  // Released on every way out, a dropped task included.
  const runtime::detail::AsyncLockToken held = co_await lock.lock();
  auto tokens = load_vkelm_session_tokens(app);
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  if (stale && *stale != tokens->access_token) co_return std::move(tokens).value();
  if (!tokens->refresh_token || tokens->refresh_token->empty()) {
    auto ended = expire_and_answer(app);
    co_return utils::fail(std::move(ended).error());
  }
  auto entry = get_auth_server_by_url(app, builtin_server_root());
  if (!entry) co_return utils::fail(std::move(entry).error());
  const VkelmTime time = vkelm_time(app);
  auto refreshing = runtime::with_timeout(
      authlib_injector::refresh_oauth_token(app, *tokens->refresh_token, builtin_auth_server(*entry)), kWholeLimit,
      *time.sleeper);
  auto refreshed = co_await std::move(refreshing);
  if (!refreshed) {
    tasks::net::HttpError lapse = tasks::net::HttpError::make(tasks::net::HttpErrorKind::Request, std::nullopt,
                                                              "token refresh timed out");
    lapse.timed_out = true;
    log_vkelm_request_error(lapse);
    co_return utils::fail(code(AccountError::NetworkError));
  }
  if (!*refreshed) {
    if (is_expired_code(refreshed->error().message)) {
      auto ended = expire_and_answer(app);
      co_return utils::fail(std::move(ended).error());
    }
    co_return utils::fail(std::move(*refreshed).error());
  }
  const OAuthTokens& fresh = refreshed->value();
  SessionTokens renewed{fresh.access_token, fresh.refresh_token};
  if (!renewed.refresh_token || renewed.refresh_token->empty()) renewed.refresh_token = tokens->refresh_token;
  if (auto stored = store_vkelm_session_and_save(app, renewed); !stored) co_return utils::fail(std::move(stored).error());
  co_return renewed;
}

utils::Result<void, utils::OlvexError> handle_vkelm_session_expired(const shell::AppHandle& app) {
  {
    OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
    // Already ended (or never begun): announced once, when it ended.
    if (!accounts->vkelm_session_tokens()) return utils::ok;
    accounts->set_vkelm_session(SessionTokens{});
    OLVEX_CHECK(save_account_store(app, *accounts));
  }
  OLVEX_LOG_WARN(kLogTarget, "vKelm session expired; browser reauthentication required");
  app.emit(kSessionExpiredEvent, json::Value());
  return utils::ok;
}

}  // namespace olvex::account::helpers::vkelm
