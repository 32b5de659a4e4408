#include "account/helpers/vkelm/vkelm_sync.hpp"

#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"
#include "account/openid_signin.hpp"
#include "account/platform_settings.hpp"
#include "account/helpers/vkelm/vkelm_account.hpp"
#include "account/helpers/vkelm/vkelm_login.hpp"
#include "account/helpers/vkelm/vkelm_session.hpp"
#include "account/helpers/vkelm/vkelm_social.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "runtime/runtime.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::account::helpers::vkelm {

OLVEX_RECORD_DEFINE(CheckinResponse, "CheckinResponse", Lenient,
                    field("message", &CheckinResponse::message, Defaulted),
                    field("experience_gained", &CheckinResponse::experience_gained, Defaulted));

OLVEX_RECORD_DEFINE(VkelmCheckinResult, "VkelmCheckinResult", Lenient,
                    field("message", &VkelmCheckinResult::message, Required),
                    field("experienceGained", &VkelmCheckinResult::experience_gained, Required),
                    field("account", &VkelmCheckinResult::account, Required));

json::Status decode_checkin(const json::Value& answer, CheckinResponse& out) {
  return codec::decode_value(answer, out);
}

namespace {

utils::OlvexError code(AccountError error) { return utils::OlvexError(error); }

struct StoredAccount {
  std::string subject;
  std::string player_id;
};

utils::Result<StoredAccount, utils::OlvexError> stored_account(const shell::AppHandle& app) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  if (!accounts->vkelm_account) return utils::fail(code(AccountError::NotFound));
  return StoredAccount{accounts->vkelm_account->subject, accounts->vkelm_account->player_id};
}

OAuthTokens oauth_tokens(const SessionTokens& tokens) {
  return OAuthTokens{tokens.access_token, tokens.refresh_token, std::nullopt};
}

// The session the import used written again (onto every platform player) unless another task
// changed it meanwhile; the imported players get the session's tokens.
utils::Result<void, utils::OlvexError> settle_import_tokens(const shell::AppHandle& app, const SessionTokens& used,
                                                            std::vector<PlayerInfo>& players) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  auto stored = accounts->vkelm_session_tokens();
  if (!stored) return utils::fail(utils::OlvexError(stored.error()));
  if (*stored == used) {
    accounts->set_vkelm_session(used);
    OLVEX_CHECK(save_account_store(app, *accounts));
  }
  auto now = accounts->vkelm_session_tokens();
  if (!now) return utils::fail(utils::OlvexError(now.error()));
  for (PlayerInfo& player : players) {
    player.access_token = now->access_token;
    player.refresh_token = now->refresh_token;
  }
  return utils::ok;
}

utils::Result<void, utils::OlvexError> commit_sync(const shell::AppHandle& app, const std::string& subject,
                                                   std::vector<PlayerInfo> players, const VkelmAccount& account,
                                                   const std::string& selected_id) {
  OLVEX_TRY(auto accounts, app.state<ManagedAccountInfo>().lock());
  if (!still_signed_in_as(*accounts, subject) || account.subject != subject) {
    return utils::fail(code(AccountError::Expired));
  }
  remove_vkelm_players(accounts->players);
  for (PlayerInfo& player : players) accounts->players.push_back(std::move(player));
  accounts->vkelm_account = account;
  auto tokens = accounts->vkelm_session_tokens();
  if (!tokens) return utils::fail(utils::OlvexError(tokens.error()));
  accounts->set_vkelm_session(*tokens);
  OLVEX_CHECK(save_account_store(app, *accounts));
  if (selected_id.empty()) return utils::ok;
  return select_launch_player(app, selected_id);
}

}  // namespace

VkelmTask<VkelmAccount> sync_vkelm_account(shell::AppHandle app) {
  auto kept = stored_account(app);
  if (!kept) co_return utils::fail(std::move(kept).error());
  auto tokens = load_vkelm_session_tokens(app);
  if (!tokens) co_return utils::fail(std::move(tokens).error());
  SessionTokens used = *tokens;
  auto imported = co_await authlib_injector::import_oauth_profiles(app, builtin_server_root(), oauth_tokens(used));
  if (!imported) {
    if (!is_expired_code(imported.error().message)) co_return utils::fail(std::move(imported).error());
    OLVEX_LOG_DEBUG(kLogTarget, "Refreshing vKelm session after profile sync failed: {}", imported.error().message);
    auto renewed = co_await ensure_vkelm_access_token(app, used.access_token);
    if (!renewed) co_return utils::fail(std::move(renewed).error());
    used = *renewed;
    imported = co_await authlib_injector::import_oauth_profiles(app, builtin_server_root(), oauth_tokens(used));
    if (!imported) co_return utils::fail(std::move(imported).error());
  }
  if (auto settled = settle_import_tokens(app, used, imported->players); !settled) {
    co_return utils::fail(std::move(settled).error());
  }
  const std::string player_id = imported->selected_id.empty() ? kept->player_id : imported->selected_id;
  auto account = co_await vkelm_account_fetch(app, player_id);
  if (!account) co_return utils::fail(std::move(account).error());
  if (auto committed = commit_sync(app, kept->subject, std::move(imported->players), *account, imported->selected_id);
      !committed) {
    co_return utils::fail(std::move(committed).error());
  }
  (void)app.runtime().spawn(claim_playtime(app));
  co_return std::move(account).value();
}

VkelmTask<VkelmCheckinResult> checkin_vkelm_account(shell::AppHandle app) {
  auto kept = stored_account(app);
  if (!kept) co_return utils::fail(std::move(kept).error());
  const VkelmRequestBuilder checkin = vkelm_request_builder("POST", std::string(kCheckinPath), json::Value::object());
  auto answer = co_await vkelm_authorized_request(app, checkin);
  if (!answer) co_return utils::fail(std::move(answer).error());
  auto checked = co_await read_vkelm_json<CheckinResponse>(std::string(kCheckinPath), std::move(answer).value(),
                                                           &decode_checkin);
  if (!checked) co_return utils::fail(std::move(checked).error());
  auto account = co_await vkelm_account_fetch(app, kept->player_id);
  if (!account) co_return utils::fail(std::move(account).error());
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    // The platform has counted the check-in; a sign-out meanwhile stays signed out.
    if (!still_signed_in_as(**accounts, kept->subject) || account->subject != kept->subject) {
      co_return utils::fail(code(AccountError::Expired));
    }
    (*accounts)->vkelm_account = *account;
    if (auto saved = save_account_store(app, **accounts); !saved) co_return utils::fail(std::move(saved).error());
  }
  co_return VkelmCheckinResult{checked->message, checked->experience_gained, std::move(account).value()};
}

}  // namespace olvex::account::helpers::vkelm
