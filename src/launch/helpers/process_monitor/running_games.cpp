/*
 * Keeps one process-wide table of running games, ordered by launching id and guarded by a single
 * mutex. The watcher or an UnwatchedGame takes an entry out again. Each query locks, copies out
 * what it needs and returns, so no caller holds a reference into the table.
 */
#include "launch/helpers/process_monitor/running_games.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "platform/game_process.hpp"
#include "utils/blank_text.hpp"

namespace olvex::launch {
namespace {

struct RunningGame {
  std::string display_name;
  std::string instance_id;
  std::shared_ptr<platform::GameProcess> process;
};

struct RunningGames {
  std::mutex mutex;
  std::map<std::uint64_t, RunningGame> games;
};

// The static is constructed at the first call, and the language lets only one thread do so.
RunningGames& running_games() {
  static RunningGames games;
  return games;
}

using utils::blank;

}  // namespace

std::string instance_display_name(const instance::Instance& instance) {
  return blank(instance.display_name) ? instance.name : instance.display_name;
}

void register_running_game(std::uint64_t launching_id, std::string display_name, std::string instance_id,
                           std::shared_ptr<platform::GameProcess> process) {
  RunningGames& games = running_games();
  std::lock_guard lock(games.mutex);
  games.games.insert_or_assign(launching_id,
                               RunningGame{std::move(display_name), std::move(instance_id), std::move(process)});
}

void unregister_running_game(std::uint64_t launching_id) {
  RunningGames& games = running_games();
  std::lock_guard lock(games.mutex);
  // Erasing an id that is not there does nothing, so a repeated withdrawal has no effect.
  games.games.erase(launching_id);
}

std::optional<std::string> newest_running_game_name() {
  RunningGames& games = running_games();
  std::lock_guard lock(games.mutex);
  if (games.games.empty()) return std::nullopt;
  // The map is sorted by id, so its last entry is the newest: with 3 and 7 running, 7 is named.
  return games.games.rbegin()->second.display_name;
}

bool instance_game_running(std::string_view instance_id) {
  RunningGames& games = running_games();
  std::lock_guard lock(games.mutex);
  // The table is keyed by launch, and one instance may appear under several ids, hence the scan.
  for (const auto& [id, game] : games.games) {
    if (game.instance_id == instance_id) return true;
  }
  return false;
}

std::shared_ptr<platform::GameProcess> running_game_process(std::uint64_t launching_id) {
  RunningGames& games = running_games();
  std::lock_guard lock(games.mutex);
  auto found = games.games.find(launching_id);
  // The returned pointer keeps the process object alive even if the entry is erased right
  // afterwards.
  return found == games.games.end() ? nullptr : found->second.process;
}

}  // namespace olvex::launch
