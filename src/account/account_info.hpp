#pragma once
// AccountInfo: the account store. Its file form is an object of exactly "players",
// "authServers", "vkelmAccount", "vkelmSession" and "isOauthProcessing" (written in this
// order, the vKelm records as null when absent); any other top-level key, or a missing
// "players", "authServers" or "isOauthProcessing", makes the file unreadable. Loading and
// saving the file are in account_file.hpp, the managed copy in account_state.hpp.

#include <optional>
#include <string_view>
#include <vector>

#include "account/account_error.hpp"
#include "account/auth_server.hpp"
#include "account/player_info.hpp"
#include "account/vkelm_records.hpp"
#include "utils/codec/declare.hpp"
#include "utils/json/json_error.hpp"
#include "utils/json/value.hpp"
#include "utils/result.hpp"

namespace olvex::account {

struct AccountInfo {
  std::vector<PlayerInfo> players;
  std::vector<AuthServerInfo> auth_servers;
  std::optional<VkelmAccount> vkelm_account;
  std::optional<VkelmSession> vkelm_session;
  // A device-code sign-in is waiting; cleared by its end or by cancel_oauth, saved with the
  // next save only.
  bool is_oauth_processing = false;

  // No players, the built-in server alone, no platform account or session.
  static AccountInfo default_store();

  // The first player with that id (bytes compared), or null.
  PlayerInfo* find_player(std::string_view id);
  const PlayerInfo* find_player(std::string_view id) const;

  // Removes the player and keeps the platform account consistent: a removed platform
  // player's profiles leave the account (ids compared as UUIDs), and when the account was
  // linked to it, the link moves to the first remaining platform player while a session is
  // stored, or the whole account goes when none is. NotFound when no player has the id. Does
  // not save.
  utils::Result<void, AccountError> remove_player(std::string_view id);

  // The platform session's tokens: the session's while its access token is not empty
  // (EXPIRED when it is); without a session NOT_FOUND when there is no platform account, else
  // the linked player's (even an empty access token), EXPIRED when it has none.
  utils::Result<SessionTokens, AccountError> vkelm_session_tokens() const;
  // The tokens as the session, and on every player of the built-in server (addresses compared
  // without trailing "/"). In memory only.
  void set_vkelm_session(const SessionTokens& tokens);

  friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};
OLVEX_RECORD_DECLARE(AccountInfo)

// A "3rdparty" player of the platform's own server: an https URL on the platform host with no
// explicit port, no query, no fragment and the path "/skinapi" (trailing "/" aside).
bool is_vkelm_player(const PlayerInfo& player);

// The per-player test of a server's removal: keeps a player of another server (or of none);
// sets `selection_removed` when it drops the selected player.
bool auth_server_player_filter(std::string_view removed_url, std::string_view selected_id, bool& selection_removed,
                               const PlayerInfo& player);

// The platform's answer listing a member's game profiles, in any of its shapes: a bare list,
// an object with the list under "profiles" or under "data", or one profile object.
json::JsonResult<std::vector<VkelmProfile>> profiles_response_into_list(const json::Value& answer);

}  // namespace olvex::account
