/*
 * Lists the worlds of a saves folder and loads the level data of one world as JSON. The details go
 * through ordered checks, each with its own error: saves folder, world name, existence of the
 * file, then reading it. File access in the coroutine runs as two jobs on the blocking pool.
 */
#include "instance/commands/world_commands.hpp"

#include <sys/stat.h>

#include "instance/helpers/listing/directory_listing.hpp"
#include "instance/models/instance_error.hpp"
#include "runtime/blocking_pool.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::instance::commands {

namespace world = helpers::world;

// The accepted name is later joined to the saves path, where a leading "/" would replace that path
// and ".." would leave it. "World 1" passes; "a/b" and "C:" do not.
bool is_world_folder_name(std::string_view name) noexcept {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

utils::Result<std::vector<world::WorldInfo>, utils::OlvexError> list_worlds(const std::filesystem::path& saves,
                                                                           bool report_difficulty) {
  if (!utils::is_valid_utf8(saves.native())) return utils::fail(utils::OlvexError("path contains invalid UTF-8 characters"));
  auto folders = helpers::listing::list_subdirectories(saves);
  if (!folders) return std::vector<world::WorldInfo>{};
  return world::read_worlds(*folders, report_difficulty);
}

boost::asio::awaitable<utils::Result<json::Value, utils::OlvexError>> world_details(
    std::optional<std::filesystem::path> saves, std::string world_name) {
  if (!saves) co_return utils::fail(utils::OlvexError(InstanceError::WorldNotExistError));
  // Must come before the join below, which uses the name as it is.
  if (!is_world_folder_name(world_name)) co_return utils::fail(utils::OlvexError(InstanceError::LevelNotExistError));
  const std::filesystem::path level_file = *saves / world_name / "level.dat";
  auto exists_job = [level_file] {
    struct stat info {};
    return ::stat(level_file.c_str(), &info) == 0;
  };
  // A separate existence check lets a missing file and an unreadable one give different errors.
  // The fallback false ends as "level does not exist".
  const bool exists = co_await runtime::run_blocking_or(std::move(exists_job), false);
  if (!exists) co_return utils::fail(utils::OlvexError(InstanceError::LevelNotExistError));
  auto read_job = [level_file]() -> std::optional<json::Value> {
    auto level = world::read_level_dat(level_file);
    if (!level) return std::nullopt;
    return olvex_nbt_to_json(*level);
  };
  // The empty fallback leads to the same LevelParseError as a failed read, as does a file removed
  // after the check above.
  std::optional<json::Value> unread;
  auto read = co_await runtime::run_blocking_or(std::move(read_job), std::move(unread));
  if (!read) co_return utils::fail(utils::OlvexError(InstanceError::LevelParseError));
  co_return std::move(*read);
}

}  // namespace olvex::instance::commands
