#pragma once
// LaunchingState: one launch in progress, from the choice of its Java runtime on; every one
// lives in the launching queue, registered empty at set-up. Other parts of the launcher read
// the queue to learn whether an instance's game is being started or runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/player_info.hpp"
#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "launcher_config/game_config.hpp"
#include "launcher_config/java/java_info.hpp"
#include "runtime/poison_mutex.hpp"
#include "utils/codec/declare.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::tasks {
class TaskMonitor;
}

namespace olvex::launch {

// Values of `current_step`.
inline constexpr std::uint64_t kStepCancelled = 0;
inline constexpr std::uint64_t kStepJavaChosen = 1;
inline constexpr std::uint64_t kStepCheckingFiles = 2;
inline constexpr std::uint64_t kStepPlayerValidated = 3;
inline constexpr std::uint64_t kStepStartingGame = 4;

// Written as one JSON object with the ten members in declaration order.
struct LaunchingState {
  // Unix time in whole seconds when the entry was made, moved forward past the previous
  // launch's id when that one was made in the same second (see admit_launching_state).
  std::uint64_t id = 0;
  std::uint64_t current_step = 0;
  launcher_config::java::JavaInfo selected_java;
  // As it was when the entry was made.
  instance::Instance selected_instance;
  // The settings in force for the instance.
  launcher_config::GameConfig game_config;
  instance::version::McClientInfo client_info;
  // None until the player step has validated one.
  std::optional<account::PlayerInfo> selected_player;
  std::optional<std::string> auth_server_meta;
  std::string full_command;
  std::uint32_t pid = 0;
};

OLVEX_RECORD_DECLARE(LaunchingState)

// New entries go at the end.
using LaunchingQueue = std::vector<LaunchingState>;
using ManagedLaunchingQueue = runtime::PoisonMutex<LaunchingQueue>;

// The compact JSON form the pages receive.
std::string launching_state_json(const LaunchingState& state);

// "game_log_<id>": the game-log window's label and the game log's base name.
std::string game_log_label(std::uint64_t launching_id);
// "game/game_log_<id>.log", relative to the launcher's log folder.
std::string game_log_relative_path(std::uint64_t launching_id);
// "game_error_<id>": the game-error window's label.
std::string game_error_label(std::uint64_t launching_id);

// The first entry (from the front) with the id, or null.
LaunchingState* find_launching_state(LaunchingQueue& queue, std::uint64_t launching_id);
// Removes every entry with the id; answers how many went.
std::size_t remove_launching_states(LaunchingQueue& queue, std::uint64_t launching_id);

// The id a new entry gets: `now_seconds`, or one more than the last id handed out in this run
// when that is later, so that two launches made in one second never share a game log or
// each other's removal.
std::uint64_t next_launching_id(std::uint64_t now_seconds);

// Appends the entry to the queue, which the caller holds locked, unless a modpack operation
// holds the instance's version folder or an unfinished "modpack-update?" group belongs to the
// instance: then "MODPACK_UPDATE_BUSY" and nothing is appended. Modpack operations take the
// folder first and look at the queue after, so with the queue held no operation can start
// unseen between the check and the append.
utils::Result<void, utils::OlvexError> admit_launching_state(LaunchingQueue& queue, tasks::TaskMonitor& monitor,
                                                             LaunchingState state);

}  // namespace olvex::launch
