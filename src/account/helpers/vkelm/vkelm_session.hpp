#pragma once
// The platform session's renewal and its end. One asynchronous lock per application
// (VkelmSessionLock, registered on first use) serialises every check, refresh and store of the
// session; it is the only lock held across a request, and it is always taken before the
// account store's.
//
// When the platform refuses the refresh token (or there is none), the session's tokens are
// emptied, the store is saved, "vKelm session expired; browser reauthentication required" is
// logged and "olvex:vkelm-session-expired" (null) goes to every window, once: from then on
// every lookup answers EXPIRED without any traffic until a new sign-in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_info.hpp"
#include "account/openid_signin.hpp"

#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "runtime/async_mutex.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account::helpers::vkelm {

inline constexpr std::string_view kSessionExpiredEvent = "olvex:vkelm-session-expired";

// The built-in server's OAuth description: its stored entry completed with the build's client
// (the OpenID address falls back to the platform's own when the entry names none).
authlib_injector::ServerOAuth builtin_auth_server(const AuthServerInfo& entry);

// A player of the platform's server: its authServerUrl normalises to the built-in server root.
bool is_platform_player(const PlayerInfo& player);
// Removes every platform player; the others keep their order.
void remove_vkelm_players(std::vector<PlayerInfo>& players);

// Whether the store still holds the platform account of `subject` with a session that reads:
// an answer fetched for it may be stored. A sign-out or another member's sign-in meanwhile is
// not undone.
bool still_signed_in_as(const AccountInfo& store, std::string_view subject);

struct VkelmSessionLock {
  runtime::detail::AsyncLock lock;
};
// This application's session lock.
runtime::detail::AsyncLock& vkelm_session_lock(const shell::AppHandle& app);

// Usable tokens. With `stale` given and no longer the stored access token, the stored tokens
// (another task has renewed them); otherwise the refresh grant at the built-in server's token
// endpoint, its tokens stored and saved. A refused grant or a missing refresh token ends the
// session (EXPIRED); any other failure leaves it as it was. The whole exchange is bounded by
// the platform's 30 s limit.
VkelmTask<SessionTokens> ensure_vkelm_access_token(shell::AppHandle app, std::optional<std::string> stale);

// Ends a live session (see the file comment); does nothing when there is none. A failed save
// answers its text and neither logs nor announces.
utils::Result<void, utils::OlvexError> handle_vkelm_session_expired(const shell::AppHandle& app);

}  // namespace olvex::account::helpers::vkelm
