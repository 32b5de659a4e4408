#pragma once
// The process watcher of one game: it waits for the game to end and runs the exit in a fixed
// order: the outcome (normal: the game was ready and exited with 0), the title loop stopped,
// the play-time task finished, the running game withdrawn and the presence updated, the
// launcher restored or closed by the visibility setting, the launching state removed (or kept
// for the game-error window), and last the post-exit command.
//
// The game is reaped only after its end has been seen, so a cancel never signals a pid that
// another process has taken. The readers are given at most 10 s after the game's end (a child
// of the game may hold the pipes); they go on draining after that.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launch/helpers/process_monitor/game_output.hpp"
#include "launch/helpers/process_monitor/window_title.hpp"
#include "launcher_config/game_config.hpp"
#include "runtime/join_handle.hpp"
#include "shell/app_handle.hpp"

namespace olvex::platform {
class GameProcess;
}

namespace olvex::launch {

inline constexpr std::chrono::seconds kReaderGrace{10};

struct WatchedGame {
  shell::AppHandle app;
  std::shared_ptr<platform::GameProcess> process;
  std::uint64_t launching_id = 0;
  std::shared_ptr<GameLogFile> log;
  launcher_config::LauncherVisibility visibility = launcher_config::LauncherVisibility::Always;
  std::string post_exit_command;
  std::shared_ptr<std::atomic<bool>> ready_flag;
  std::shared_ptr<TitleStop> title_stop;
  // Tells the play-time task that the game has ended.
  std::function<void()> signal_completion;
  runtime::JoinHandle<void> playtime;
  // Started after the game has been withdrawn; nobody awaits it.
  std::function<void()> start_presence_after_exit;
  std::vector<runtime::JoinHandle<void>> readers;
  // The label of the game-log window opened at launch.
  std::optional<std::string> game_log_window;
};

// The launching state's part of the end: after a normal end the game-log window closes and
// every entry with the id goes; after an abnormal one a cancelled entry (step 0) goes and any
// other opens the game-error window and stays.
boost::asio::awaitable<void> settle_launching_state(shell::AppHandle app, std::uint64_t launching_id, bool normal,
                                                    std::optional<std::string> game_log_window);

// Shows and focuses "main" ("runningHidden"), or asks the launcher to exit with 0 when "main"
// is not visible ("startHidden").
void restore_launcher(const shell::AppHandle& app, launcher_config::LauncherVisibility visibility);

boost::asio::awaitable<void> game_process_watcher(WatchedGame game);

}  // namespace olvex::launch
