/*
 * Binds the launch commands' names to the functions that do the work. The handlers hold no state
 * of their own: each takes what it needs from the command context, either the app handle or the
 * managed launching queue, and passes the page's arguments on. What one step leaves for the next
 * therefore travels through the app's state and not through this code.
 */
#include "launch/launch_steps.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "launch/commands/launch_commands.hpp"
#include "launch/commands/launch_game.hpp"
#include "launch/commands/validate_player.hpp"
#include "launch/java/app_game_version_order.hpp"
#include "launch/java/suitable_jre.hpp"
#include "platform/platform_profile.hpp"
#include "shell/command_registry.hpp"

namespace olvex::launch {
namespace {

// A coroutine of its own, unlike the lambdas below, because the selection takes `order` by
// reference: awaiting here keeps that object alive in this frame until the selection has finished.
// Returning the inner awaitable directly would leave it with a dangling reference.
boost::asio::awaitable<utils::Result<java::JavaInfo, utils::OlvexError>> select_suitable_jre_command(
    shell::CommandContext& ctx, std::string instance_id) {
  java::AppGameVersionOrder order(ctx.app);
  auto selecting =
      java::select_suitable_jre(ctx.app, std::move(instance_id), order, platform::current_profile().platform_text());
  co_return co_await std::move(selecting);
}

}  // namespace

void register_launch_steps(shell::CommandRegistry& commands) {
  commands.add("select_suitable_jre", &select_suitable_jre_command);
  commands.add("validate_game_files", [](shell::CommandContext& ctx) { return validate_game_files(ctx.app); });
  commands.add("validate_selected_player", [](shell::CommandContext& ctx) { return validate_selected_player(ctx.app); });
  commands.add("launch_game", [](shell::CommandContext& ctx, std::optional<std::string> quick_play_singleplayer,
                                 std::optional<std::string> quick_play_multiplayer) {
    return launch_game(ctx.app, std::move(quick_play_singleplayer), std::move(quick_play_multiplayer));
  });
  commands.add("retrieve_game_launching_state", [](shell::CommandContext& ctx, std::uint64_t launching_id) {
    return retrieve_game_launching_state(ctx.app.state<ManagedLaunchingQueue>(), launching_id);
  });
  commands.add("cancel_launch_process", [](shell::CommandContext& ctx) {
    return cancel_launch_process(ctx.app.state<ManagedLaunchingQueue>());
  });
}

}  // namespace olvex::launch
