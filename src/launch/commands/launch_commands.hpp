#pragma once
// Registers the commands of the game launch: validate_game_files and
// retrieve_game_launching_state.

#include <cstdint>

#include "launch/models/launching_state.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch {

// A copy of the first entry with the id; "LAUNCHING_STATE_NOT_FOUND" when none has it.
utils::Result<LaunchingState, utils::OlvexError> retrieve_game_launching_state(ManagedLaunchingQueue& queue,
                                                                               std::uint64_t launching_id);

void register_launch_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launch
