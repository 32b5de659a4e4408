/*
 * Stands guard over a started game through its process pointer: non-null means armed. Handing over
 * or ending clears it, so the game is ended at most once.
 */
#include "launch/helpers/process_monitor/unwatched_game.hpp"

#include <utility>

#include "launch/helpers/process_monitor/running_games.hpp"
#include "platform/game_process.hpp"
#include "runtime/blocking_pool.hpp"

namespace olvex::launch {

UnwatchedGame::UnwatchedGame(std::uint64_t launching_id, std::shared_ptr<platform::GameProcess> process) noexcept
    : launching_id_(launching_id), process_(std::move(process)) {}

UnwatchedGame::~UnwatchedGame() {
  if (!process_) return;
  unregister_running_game(launching_id_);
  (void)process_->kill_group();
  (void)process_->reap();
}

void UnwatchedGame::hand_over() noexcept { process_.reset(); }

boost::asio::awaitable<void> UnwatchedGame::end() {
  // Disarmed before the first suspension, so the destructor does not repeat the work; the job
  // keeps its own reference.
  std::shared_ptr<platform::GameProcess> process = std::exchange(process_, nullptr);
  if (!process) co_return;
  // Withdrawn before the kill, so running_game_process no longer hands out a process that is being
  // reaped.
  unregister_running_game(launching_id_);
  auto job = [process] {
    (void)process->kill_group();
    (void)process->reap();
  };
  (void)co_await runtime::spawn_blocking(std::move(job));
}

}  // namespace olvex::launch
