#pragma once
// The player step of a launch: checks or renews the selected player's sign-in and records the
// player, with the metadata of the authentication server the injector agent is given, in the
// last launching state. Answers true when the launch may go on and false when the player has
// to sign in again.

#include <boost/asio/awaitable.hpp>

#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

boost::asio::awaitable<utils::Result<bool, utils::OlvexError>> validate_selected_player(shell::AppHandle app);

}  // namespace olvex::launch
