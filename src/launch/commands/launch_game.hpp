#pragma once
// The launch step that starts the game (launch_game) and the cancel of a running launch
// (cancel_launch_process); registered with the launch's steps (launch/launch_steps.hpp).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "launch/models/launching_state.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::launch {

inline constexpr std::chrono::seconds kReadinessWait{120};
inline constexpr std::string_view kLaunchLogTarget = "app_lib::launch::commands";

// Starts the game of the last launching state: its command line, the user's pre-launch command,
// the process, its monitor and play-time task; answers once the game reported readiness, ended,
// or 120 s passed. A game started before a later step fails is ended and reaped first.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> launch_game(
    shell::AppHandle app, std::optional<std::string> quick_play_singleplayer,
    std::optional<std::string> quick_play_multiplayer);

// Marks the last launch cancelled (step 0) and ends its game's process group, while its watcher
// still holds the unreaped game. Nothing happens before the game has started.
utils::Result<void, utils::OlvexError> cancel_launch_process(ManagedLaunchingQueue& queue);

}  // namespace olvex::launch
