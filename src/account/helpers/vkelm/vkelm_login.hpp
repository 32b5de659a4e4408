#pragma once
// Sign-in to the platform, the stored account and sign-out.
//
// A sign-in finishes the device-code grant that the pages started with fetch_oauth_code at the
// built-in server, imports the member's game profiles as players, reads the account with the
// new token, and only then, in one step under the store's lock, replaces every platform player
// and stores account and session; the launch player becomes the platform's chosen profile. A
// failure before that step changes nothing and drops the tokens. The whole sign-in holds the
// session lock.
//
// A sign-out stops the friend-message stream, tells the platform this installation went
// offline (whatever comes of it), and removes the platform players, the account and the session.

#include <boost/asio/awaitable.hpp>

#include "account/device_code.hpp"
#include "account/helpers/vkelm/vkelm_request.hpp"
#include "account/vkelm_records.hpp"
#include "shell/app_handle.hpp"

namespace olvex::account::helpers::vkelm {

VkelmTask<VkelmAccount> login_vkelm_account(shell::AppHandle app, DeviceAuthResponseInfo auth_info);
// The stored account, or none.
utils::Result<std::optional<VkelmAccount>, utils::OlvexError> retrieve_vkelm_account(const shell::AppHandle& app);
VkelmTask<void> logout_vkelm_account(shell::AppHandle app);

// Points the launch player at `id` (its change event goes out) and saves the configuration;
// the caller holds the account store's lock, which comes first.
utils::Result<void, utils::OlvexError> select_launch_player(const shell::AppHandle& app, std::string_view id);

}  // namespace olvex::account::helpers::vkelm
