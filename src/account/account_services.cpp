#include "account/account_services.hpp"

#include "account/account_error.hpp"
#include "account/password_login.hpp"

namespace olvex::account {

AccountTask<PlayerInfo> SignInService::refresh_openid_player(shell::AppHandle, PlayerInfo, AuthServer) {
  co_return utils::fail(utils::OlvexError(kSignInUnavailable));
}

AccountTask<PlayerInfo> SignInService::yggdrasil_token_refresh(shell::AppHandle app, PlayerInfo player, bool select) {
  return authlib_injector::yggdrasil_token_refresh(std::move(app), std::move(player), select);
}

AccountTask<PlayerInfo> SignInService::refresh_microsoft_token(shell::AppHandle, PlayerInfo) {
  co_return utils::fail(utils::OlvexError(kSignInUnavailable));
}

AccountTask<std::string> SignInService::ensure_microsoft_access_token(shell::AppHandle, PlayerInfo) {
  co_return utils::fail(utils::OlvexError(kSignInUnavailable));
}

AccountTask<SessionTokens> PlatformService::ensure_vkelm_access_token(shell::AppHandle, std::optional<std::string>) {
  co_return utils::fail(utils::OlvexError(AccountError::NotFound));
}

AccountTask<json::Value> PlatformService::vkelm_authorized_delete(shell::AppHandle, std::string) {
  co_return utils::fail(utils::OlvexError(AccountError::NotFound));
}

AccountTask<void> PlatformService::vkelm_texture_request(shell::AppHandle, std::string, std::string,
                                                         std::optional<std::string>) {
  co_return utils::fail(utils::OlvexError(AccountError::NotFound));
}

AccountTask<std::vector<VkelmTexture>> PlatformService::fetch_vkelm_wardrobe(shell::AppHandle, std::string) {
  co_return utils::fail(utils::OlvexError(AccountError::NotFound));
}

}  // namespace olvex::account
