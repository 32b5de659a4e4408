#include "launch/commands/launch_commands.hpp"

#include <utility>

#include "launch/models/launch_error.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launch {

utils::Result<LaunchingState, utils::OlvexError> retrieve_game_launching_state(ManagedLaunchingQueue& queue,
                                                                               std::uint64_t launching_id) {
  auto locked = queue.lock();
  if (!locked) return utils::fail(utils::OlvexError(locked.error()));
  // Copied under the lock; the answer is written after it is released.
  LaunchingState* found = find_launching_state(**locked, launching_id);
  if (found == nullptr) return utils::fail(utils::OlvexError(LaunchError::LaunchingStateNotFound));
  return *found;
}

void register_launch_commands(shell::CommandRegistry& commands) {
  commands.add("retrieve_game_launching_state", [](shell::CommandContext& ctx, std::uint64_t launching_id) {
    return retrieve_game_launching_state(ctx.app.state<ManagedLaunchingQueue>(), launching_id);
  });
}

}  // namespace olvex::launch
