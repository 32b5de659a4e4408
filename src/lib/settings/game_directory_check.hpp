#pragma once
// check_game_directory (dir; spawned): vets a folder the user is about to add as a game
// directory. A folder that is already configured (the same components; separators doubled or
// trailing and "." names do not count, letter case and ".." do) answers
// GAME_DIR_ALREADY_ADDED; one that cannot be looked at GAME_DIR_NOT_EXIST. Otherwise: "" when
// the folder holds instances itself or when neither of its sub-folders ".minecraft" and
// "minecraft" (exactly so named) does, else the path of the first of them, in listing order,
// that does ("<dir>/.minecraft"). The configuration is only read.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "launcher_config/game_directory.hpp"
#include "shell/app_handle.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::lib::settings {

// The first configured entry that is the same path as `dir`.
bool is_configured_game_directory(const std::vector<launcher_config::GameDirectory>& configured,
                                  const std::string& dir);

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> check_game_directory(shell::AppHandle app,
                                                                                          std::string dir);

}  // namespace olvex::lib::settings
