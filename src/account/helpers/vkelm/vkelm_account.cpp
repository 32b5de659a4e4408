#include "account/helpers/vkelm/vkelm_account.hpp"

#include <optional>
#include <utility>

#include "account/account_error.hpp"
#include "account/account_state.hpp"

namespace olvex::account::helpers::vkelm {

VkelmAccount build_vkelm_account(const LauncherAccountResponse& account, const UserInfoResponse& user_info,
                                 std::vector<VkelmProfile> profiles, std::string player_id) {
  VkelmAccount out;
  out.subject = std::to_string(account.id);
  out.username = account.display_name.empty() ? account.username : account.display_name;
  out.avatar_url = absolutize_vkelm_url(account.avatar_url);
  out.user_group = user_info.user_group;
  out.pixel_points = account.pixel_points;
  out.shell_points = account.shell_points;
  out.profiles = std::move(profiles);
  out.progression = account.progression;
  out.last_checkin = account.last_checkin;
  out.player_id = std::move(player_id);
  return out;
}

namespace {

// One GET of the fetch: the stored session's (looked up afresh each time), or the given token's.
template <class T>
VkelmTask<T> fetch_get(const shell::AppHandle& app, const std::optional<std::string>& token, std::string path,
                       json::Status (*decode)(const json::Value&, T&)) {
  if (token) return vkelm_get_json_with_token<T>(app, *token, std::move(path), decode);
  return vkelm_get_json<T>(app, std::move(path), decode);
}

VkelmTask<VkelmAccount> fetch_three(shell::AppHandle app, std::optional<std::string> token, std::string player_id) {
  auto account = co_await fetch_get<LauncherAccountResponse>(app, token, "/api/launcher/account",
                                                             &decode_launcher_account);
  if (!account) co_return utils::fail(std::move(account).error());
  auto user_info = co_await fetch_get<UserInfoResponse>(app, token, "/oauth/userinfo", &decode_user_info);
  if (!user_info) co_return utils::fail(std::move(user_info).error());
  auto profiles = co_await fetch_get<std::vector<VkelmProfile>>(app, token, "/oauth/profiles", &decode_profiles);
  if (!profiles) co_return utils::fail(std::move(profiles).error());
  co_return build_vkelm_account(*account, *user_info, std::move(profiles).value(), std::move(player_id));
}

}  // namespace

VkelmTask<VkelmAccount> vkelm_account_fetch(shell::AppHandle app, std::string player_id) {
  return fetch_three(std::move(app), std::nullopt, std::move(player_id));
}

VkelmTask<VkelmAccount> vkelm_account_fetch_with_token(shell::AppHandle app, std::string access_token,
                                                       std::string player_id) {
  return fetch_three(std::move(app), std::move(access_token), std::move(player_id));
}

VkelmTask<VkelmAccount> refresh_vkelm_account(shell::AppHandle app) {
  std::string subject;
  std::string player_id;
  {
    auto accounts = app.state<ManagedAccountInfo>().lock();
    if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
    if (!(*accounts)->vkelm_account) co_return utils::fail(utils::OlvexError(AccountError::NotFound));
    subject = (*accounts)->vkelm_account->subject;
    player_id = (*accounts)->vkelm_account->player_id;
  }
  auto fetched = co_await vkelm_account_fetch(app, player_id);
  if (!fetched) co_return utils::fail(std::move(fetched).error());
  auto accounts = app.state<ManagedAccountInfo>().lock();
  if (!accounts) co_return utils::fail(utils::OlvexError(accounts.error()));
  const auto& stored = (*accounts)->vkelm_account;
  // Signed out, or signed in as someone else, while the answers were on their way.
  if (!stored || stored->subject != subject || fetched->subject != subject) {
    co_return utils::fail(utils::OlvexError(AccountError::Expired));
  }
  (*accounts)->vkelm_account = *fetched;
  if (auto saved = save_account_store(app, **accounts); !saved) co_return utils::fail(std::move(saved).error());
  co_return std::move(fetched).value();
}

}  // namespace olvex::account::helpers::vkelm
