#include "account/account_info.hpp"

#include <algorithm>

#include "account/platform_settings.hpp"
#include "utils/codec/api.hpp"
#include "utils/codec/record.hpp"
#include "utils/url/url.hpp"

namespace olvex::account {

OLVEX_RECORD_DEFINE(AccountInfo, "AccountInfo", Refusing,
                    field("players", &AccountInfo::players, Required),
                    field("authServers", &AccountInfo::auth_servers, Required),
                    field("vkelmAccount", &AccountInfo::vkelm_account, Optional),
                    field("vkelmSession", &AccountInfo::vkelm_session, Optional),
                    field("isOauthProcessing", &AccountInfo::is_oauth_processing, Required));

AccountInfo AccountInfo::default_store() {
  AccountInfo info;
  info.auth_servers = default_auth_servers();
  return info;
}

PlayerInfo* AccountInfo::find_player(std::string_view id) {
  for (PlayerInfo& player : players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

const PlayerInfo* AccountInfo::find_player(std::string_view id) const {
  return const_cast<AccountInfo*>(this)->find_player(id);
}

utils::Result<void, AccountError> AccountInfo::remove_player(std::string_view id) {
  const auto at = std::find_if(players.begin(), players.end(), [&](const PlayerInfo& p) { return p.id == id; });
  if (at == players.end()) return utils::fail(AccountError::NotFound);
  const PlayerInfo removed = std::move(*at);
  players.erase(at);
  std::string successor;
  for (const PlayerInfo& player : players) {
    if (is_vkelm_player(player)) {
      successor = player.id;
      break;
    }
  }
  if (!vkelm_account) return utils::ok;
  if (is_vkelm_player(removed)) {
    auto& profiles = vkelm_account->profiles;
    profiles.erase(std::remove_if(profiles.begin(), profiles.end(),
                                  [&](const VkelmProfile& profile) {
                                    const auto parsed = utils::Uuid::parse(profile.id);
                                    return parsed && *parsed == removed.uuid;
                                  }),
                   profiles.end());
  }
  if (vkelm_account->player_id == removed.id) {
    if (vkelm_session) {
      vkelm_account->player_id = successor;
    } else {
      vkelm_account.reset();
    }
  }
  return utils::ok;
}

bool is_vkelm_player(const PlayerInfo& player) {
  if (player.player_type != PlayerType::ThirdParty || !player.auth_server_url) return false;
  auto url = utils::url::Url::parse(*player.auth_server_url);
  if (!url) return false;
  std::string path = url->path();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return url->scheme() == "https" && !platform_host().empty() && url->host() == platform_host() && !url->port() &&
         path == "/skinapi" && !url->query() && !url->fragment();
}

bool auth_server_player_filter(std::string_view removed_url, std::string_view selected_id, bool& selection_removed,
                               const PlayerInfo& player) {
  if (!player.auth_server_url || *player.auth_server_url != removed_url) return true;
  if (player.id == selected_id) selection_removed = true;
  return false;
}

json::JsonResult<std::vector<VkelmProfile>> profiles_response_into_list(const json::Value& answer) {
  const json::Value* list = &answer;
  if (answer.is_object()) {
    const json::Value* profiles = answer.find("profiles");
    const json::Value* data = answer.find("data");
    if (profiles != nullptr && profiles->is_array()) {
      list = profiles;
    } else if (data != nullptr && data->is_array()) {
      list = data;
    } else {
      VkelmProfile one;
      OLVEX_CHECK(codec::decode_value(answer, one));
      return std::vector<VkelmProfile>{std::move(one)};
    }
  }
  std::vector<VkelmProfile> out;
  OLVEX_CHECK(codec::decode_value(*list, out));
  return out;
}

}  // namespace olvex::account
