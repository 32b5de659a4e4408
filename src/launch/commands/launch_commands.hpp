#pragma once
// The file step of a launch (validate_game_files) and the read of a launching state
// (retrieve_game_launching_state); registered with the launch's steps (launch/launch_steps.hpp).

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "launch/models/launching_state.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launch {

// A copy of the first entry with the id; "LAUNCHING_STATE_NOT_FOUND" when none has it.
utils::Result<LaunchingState, utils::OlvexError> retrieve_game_launching_state(ManagedLaunchingQueue& queue,
                                                                               std::uint64_t launching_id);

// The file step of the last launch: checks the game files by the launch's policy; schedules
// "patch-files?<id>" with what is missing or damaged and answers "GAME_FILES_INCOMPLETE";
// otherwise unpacks the natives and fills the legacy asset folders.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> validate_game_files(shell::AppHandle app);

}  // namespace olvex::launch
