#pragma once
// The player commands of the pages:
//   retrieve_player_list                         (in the call) -> list of Player
//   refresh_player {playerId}                    (spawned)     -> null
//   delete_player {playerId}                     (spawned)     -> null, then the region probe's outcome
//   add_player_from_selection {player}           (spawned)     -> null, then the region probe's outcome
//   clear_player_texture {playerId, textureType} (spawned)     -> null
// They keep "states.shared.selected_player_id" pointing at a stored player; no lock is held
// while a request is in flight, and a player removed meanwhile is never brought back.

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "account/player_view.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::account {

// Reads the store's file once for the server records of every player.
utils::Result<std::vector<Player>, utils::OlvexError> retrieve_player_list(const shell::AppHandle& app);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> refresh_player(shell::AppHandle app,
                                                                              std::string player_id);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> delete_player(shell::AppHandle app,
                                                                             std::string player_id);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> add_player_from_selection(shell::AppHandle app,
                                                                                         Player player);
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> clear_player_texture(shell::AppHandle app,
                                                                                    std::string player_id,
                                                                                    TextureType type);

void register_player_commands(shell::CommandRegistry& commands);

}  // namespace olvex::account
