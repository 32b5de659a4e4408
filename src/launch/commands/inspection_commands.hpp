#pragma once
// The commands that look at a launch after its steps have run: its game log, its game-log
// window and the crash export. Registered by register_inspection_commands.

#include <cstdint>
#include <filesystem>

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "utils/io_error.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class CommandRegistry;
}

namespace olvex::launch {

// The lines of a game log, without their line ends ("\n", and a "\r" before it); a last line
// without a line end counts too. Reading stops before the first line that is not valid UTF-8.
// Fails only when the file cannot be opened. Blocking.
utils::Result<std::vector<std::string>, utils::IoError> read_game_log_lines(const std::filesystem::path& path);

// The game log of the launch, as lines; it need not be in the launching queue any more.
utils::Result<std::vector<std::string>, utils::OlvexError> retrieve_game_log(const shell::AppHandle& app,
                                                                             std::uint64_t launching_id);

// Opens the game-log window "game_log_<id>" from the manifest's "game_log" definition. Fails
// with "Config label 'game_log' not found" without it, and with the shell's text when a window
// of that label is open already (it is neither focused nor reused).
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> open_game_log_window(shell::AppHandle app,
                                                                                   std::uint64_t launching_id);

// retrieve_game_log, open_game_log_window, export_game_crash_info.
void register_inspection_commands(shell::CommandRegistry& commands);

}  // namespace olvex::launch
