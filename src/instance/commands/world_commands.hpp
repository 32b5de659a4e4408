#pragma once
// The world commands (spawned): retrieve_world_list and retrieve_world_details. The plain
// functions take the resolved saves folder, so tests call them without an application.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/helpers/world/world_info.hpp"
#include "utils/json/value.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::instance::commands {

// A world folder name from the pages: one component, not "." or "..", without "/", "\" or ":".
bool is_world_folder_name(std::string_view name) noexcept;

// The worlds of a saves folder in listing order; [] when it cannot be listed, and "path
// contains invalid UTF-8 characters" when its path cannot be written as JSON text. Blocks.
utils::Result<std::vector<helpers::world::WorldInfo>, utils::OlvexError> list_worlds(const std::filesystem::path& saves,
                                                                                    bool report_difficulty);

// The whole level data of one world as the pages show it: WORLD_NOT_EXIST_ERROR without a
// saves folder (no such instance), LEVEL_NOT_EXIST_ERROR for a bad name or a missing
// "level.dat", LEVEL_PARSE_ERROR for one that does not read.
boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> world_details(
    std::optional<std::filesystem::path> saves, std::string world_name);

}  // namespace olvex::instance::commands
