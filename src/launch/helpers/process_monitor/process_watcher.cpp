/*
 * Follows one game from the end of its process to the launcher's last action. game_process_watcher
 * waits on the blocking pool, combines the exit status and the ready flag into one `normal`
 * verdict, and then runs the closing steps one after another. settle_launching_state uses that
 * verdict to choose which window and queue entries go, while restore_launcher does not depend on
 * it.
 */
#include "launch/helpers/process_monitor/process_watcher.hpp"

#include <string_view>
#include <utility>

#include "launch/helpers/process_monitor/game_run.hpp"
#include "launch/helpers/process_monitor/running_games.hpp"
#include "launch/helpers/process_monitor/user_commands.hpp"
#include "launch/models/launching_state.hpp"
#include "platform/game_process.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/timeout.hpp"
#include "shell/game_window.hpp"
#include "shell/window.hpp"
#include "utils/blank_text.hpp"
#include "utils/logging/logger.hpp"

namespace olvex::launch {
namespace {

constexpr std::string_view kLogTarget = "app_lib::launch::helpers::process_monitor";

using utils::blank;

// Joining in sequence takes about as long as the slowest reader. Handles without a task are
// skipped, and the join results are dropped.
boost::asio::awaitable<void> join_readers(std::vector<runtime::JoinHandle<void>> readers) {
  for (auto& reader : readers) {
    if (!reader.valid()) continue;
    auto joining = std::move(reader).join();
    (void)co_await std::move(joining);
  }
}

}  // namespace

void restore_launcher(const shell::AppHandle& app, launcher_config::LauncherVisibility visibility) {
  using launcher_config::LauncherVisibility;
  if (visibility == LauncherVisibility::Always) return;
  const auto main = app.get_window("main");
  if (visibility == LauncherVisibility::RunningHidden) {
    if (!main) return;
    (void)main->show();
    (void)main->set_focus();
    return;
  }
  // Started hidden and still hidden (or without a main window): the launcher's work is done.
  if (!main || !main->is_visible()) app.request_exit(0);
}

boost::asio::awaitable<void> settle_launching_state(shell::AppHandle app, std::uint64_t launching_id, bool normal,
                                                    std::optional<std::string> game_log_window) {
  auto& queue = app.state<ManagedLaunchingQueue>();
  // When the queue cannot be locked, the entries simply stay.
  auto remove_all = [&] {
    auto locked = queue.lock();
    if (locked) remove_launching_states(**locked, launching_id);
  };
  if (normal) {
    if (game_log_window) (void)app.windows().close(*game_log_window);
    remove_all();
    co_return;
  }
  // The step is copied out so that the queue lock is released before remove_all takes it again or
  // a window is opened.
  std::optional<std::uint64_t> step;
  {
    auto locked = queue.lock();
    if (!locked) co_return;
    if (const LaunchingState* found = find_launching_state(**locked, launching_id)) step = found->current_step;
  }
  if (!step) co_return;
  // A game killed by a cancel does not end normally either; the step tells it apart, so no error
  // window opens for it.
  if (*step == kStepCancelled) {
    remove_all();
    co_return;
  }
  auto window = shell::create_game_window(app, game_error_label(launching_id), "game_error");
  if (!window) OLVEX_LOG_WARN(kLogTarget, "Failed to open the game error window: {}", window.error());
}

boost::asio::awaitable<void> game_process_watcher(WatchedGame game) {
  const shell::AppHandle app = game.app;
  auto process = game.process;
  auto wait = [process]() -> utils::Result<platform::ProcessExit, std::string> {
    OLVEX_CHECK(process->wait_exited());
    return process->reap();
  };
  auto ended = co_await runtime::spawn_blocking(std::move(wait));
  // Two layers can fail: the blocking job itself, and the wait or reap inside it. Either way there
  // is no exit status, so the end cannot count as normal.
  std::optional<std::string> failure;
  if (!ended) {
    failure = runtime::olvex_message(ended.error());
  } else if (!*ended) {
    failure = ended->error();
  }

  bool normal = false;
  if (failure) {
    game.log->write("[FATAL] Game process was killed Reason: " + *failure + ".\n");
  } else {
    // Every line is in the log before the outcome is decided, unless a child keeps the pipes.
    auto joining = join_readers(std::move(game.readers));
    auto joined = co_await runtime::with_timeout(std::move(joining), kReaderGrace, launch_sleeper(app));
    if (!joined) {
      OLVEX_LOG_WARN(kLogTarget, "Game output still open {}s after the game ended; left draining",
                     kReaderGrace.count());
    }
    const platform::ProcessExit exit = **ended;
    // The flag is shared with the readers, so it is loaded after they have had time to finish. An
    // exit with 0 from a game that never became ready is not normal, nor is an end by a signal.
    normal = game.ready_flag->load() && !exit.signalled && exit.code == 0;
  }

  game.title_stop->stop();
  // The signal must come before the join: the task ends only after seeing it, so joining first
  // would wait forever.
  if (game.signal_completion) game.signal_completion();
  if (game.playtime.valid()) {
    auto finishing = std::move(game.playtime).join();
    (void)co_await std::move(finishing);
  }
  // Withdrawn after the play-time join, so instance_game_running still answers true while the last
  // seconds are being saved.
  unregister_running_game(game.launching_id);
  if (game.start_presence_after_exit) game.start_presence_after_exit();
  restore_launcher(app, game.visibility);

  auto settling = settle_launching_state(app, game.launching_id, normal, game.game_log_window);
  co_await std::move(settling);

  // Runs after normal and abnormal ends alike; the command's result is dropped, and a blank text
  // starts no shell.
  if (!blank(game.post_exit_command)) {
    auto run = [text = game.post_exit_command] { return run_shell_command(text); };
    (void)co_await runtime::spawn_blocking(std::move(run));
  }
}

}  // namespace olvex::launch
