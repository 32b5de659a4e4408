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

utils::Result<SessionTokens, AccountError> AccountInfo::vkelm_session_tokens() const {
  if (vkelm_session) {
    if (vkelm_session->access_token.empty()) return utils::fail(AccountError::Expired);
    return SessionTokens{vkelm_session->access_token, vkelm_session->refresh_token};
  }
  if (!vkelm_account) return utils::fail(AccountError::NotFound);
  const PlayerInfo* linked = find_player(vkelm_account->player_id);
  if (linked == nullptr || !linked->access_token) return utils::fail(AccountError::Expired);
  return SessionTokens{*linked->access_token, linked->refresh_token};
}

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

void AccountInfo::set_vkelm_session(const SessionTokens& tokens) {
  vkelm_session = VkelmSession{tokens.access_token, tokens.refresh_token};
  const std::string_view builtin = without_trailing_slashes(builtin_server_root());
  for (PlayerInfo& player : players) {
    if (player.auth_server_url && without_trailing_slashes(*player.auth_server_url) == builtin) {
      player.access_token = tokens.access_token;
      player.refresh_token = tokens.refresh_token;
    }
  }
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

// The two wrapped shapes of a profile list answer: the list under its key is required.
struct ProfilesWrapped {
  std::vector<VkelmProfile> profiles;
};
struct ProfilesData {
  std::vector<VkelmProfile> data;
};
OLVEX_RECORD_DECLARE(ProfilesWrapped)
OLVEX_RECORD_DECLARE(ProfilesData)
OLVEX_RECORD_DEFINE(ProfilesWrapped, "ProfilesResponse::Wrapped", Lenient,
                    field("profiles", &ProfilesWrapped::profiles, Required));
OLVEX_RECORD_DEFINE(ProfilesData, "ProfilesResponse::Data", Lenient, field("data", &ProfilesData::data, Required));

json::JsonResult<std::vector<VkelmProfile>> profiles_response_into_list(const json::Value& answer) {
  // The shapes in their order; the first that reads whole wins, so an object whose list holds
  // an element of the wrong kind falls through to the next shape.
  if (ProfilesWrapped wrapped; codec::decode_value(answer, wrapped)) return std::move(wrapped.profiles);
  if (ProfilesData data; codec::decode_value(answer, data)) return std::move(data.data);
  if (VkelmProfile one; answer.is_object() && codec::decode_value(answer, one)) {
    return std::vector<VkelmProfile>{std::move(one)};
  }
  if (std::vector<VkelmProfile> list; codec::decode_value(answer, list)) return list;
  return utils::fail(json::data_error("data did not match any variant of untagged enum ProfilesResponse"));
}

}  // namespace olvex::account
