#pragma once
// The signed-in member's platform account, built from three answers read one after the
// other (each with its own session lookup, so a token renewed by the first serves the next
// two): "/api/launcher/account", "/oauth/userinfo" and "/oauth/profiles".

#include <string>
#include <vector>

#include "account/helpers/vkelm/vkelm_answers.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

// The record of the three answers; `player_id` is copied into it. Stores nothing.
VkelmAccount build_vkelm_account(const LauncherAccountResponse& account, const UserInfoResponse& user_info,
                                 std::vector<VkelmProfile> profiles, std::string player_id);

// Session mode: the three authorised GETs of the stored session.
VkelmTask<VkelmAccount> vkelm_account_fetch(shell::AppHandle app, std::string player_id);
// Token mode (a sign-in, before its session is stored): the three GETs with `access_token`;
// nothing is refreshed, a 401 ends the fetch with its error text.
VkelmTask<VkelmAccount> vkelm_account_fetch_with_token(shell::AppHandle app, std::string access_token,
                                                       std::string player_id);

// The stored account fetched anew and stored, unless meanwhile it was signed out or replaced
// by another member's (EXPIRED, nothing stored). NOT_FOUND without an account, nothing sent. A
// failed save answers its text; the new account stays in memory.
VkelmTask<VkelmAccount> refresh_vkelm_account(shell::AppHandle app);

}  // namespace olvex::account::helpers::vkelm
