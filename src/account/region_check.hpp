#pragma once
// The network region probe: asks the two trace pages of endpoints() (kTracePath on the global
// and the China site) at once, sets "basic_info.is_china_mainland_ip" (with its change
// event) to whether either answered exactly "CN", and saves the configuration, keeping it
// locked from the update through the save. It runs at start-up (which drops its outcome) and
// as the last step of the player commands that add or remove players, whose answer it is.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::account {

// Mainland China when either answer is exactly "CN".
bool is_china_mainland(const std::optional<std::string>& first, const std::optional<std::string>& second);

// Fails with the poisoned-lock text or the text of the failed save; a failed update of the
// flag is dropped.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> network_region_check(shell::AppHandle app);

}  // namespace olvex::account
