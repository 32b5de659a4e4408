#include "lib/settings/game_directory_check.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "instance/helpers/instance_scan.hpp"
#include "instance/helpers/listing/directory_listing.hpp"
#include "launcher_config/launcher_config.hpp"
#include "utils/core_error_codes.hpp"
#include "utils/path_components.hpp"
#include "utils/utf8_lossy.hpp"

namespace olvex::lib::settings {

namespace {

namespace fs = std::filesystem;
using utils::LauncherConfigError;

// Whether the scan of that folder finds at least one instance; a failed scan finds none.
boost::asio::awaitable<bool> holds_instances(shell::AppHandle app, fs::path dir) {
  // Named before the await: g++ 12 destroys an aggregate temporary of an awaited expression twice.
  launcher_config::GameDirectory probe{"", std::move(dir)};
  auto found = co_await instance::helpers::scan_game_directory_instances(std::move(app), std::move(probe));
  co_return found && !found->empty();
}

}  // namespace

bool is_configured_game_directory(const std::vector<launcher_config::GameDirectory>& configured,
                                  const std::string& dir) {
  for (const launcher_config::GameDirectory& entry : configured) {
    if (utils::same_posix_path(entry.dir.native(), dir)) return true;
  }
  return false;
}

boost::asio::awaitable<utils::Result<std::string, utils::OlvexError>> check_game_directory(shell::AppHandle app,
                                                                                          std::string dir) {
  std::vector<launcher_config::GameDirectory> configured;
  {
    auto guard = app.state<launcher_config::ManagedLauncherConfig>().lock();
    if (!guard) co_return utils::fail(utils::OlvexError(guard.error()));
    configured = (*guard)->local_game_directories;
  }
  if (is_configured_game_directory(configured, dir)) {
    co_return utils::fail(utils::OlvexError(LauncherConfigError::GameDirAlreadyAdded));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) co_return utils::fail(utils::OlvexError(LauncherConfigError::GameDirNotExist));
  if (co_await holds_instances(app, fs::path(dir))) co_return std::string();
  auto listed = instance::helpers::listing::list_subdirectories(dir);
  if (!listed) co_return std::string();
  for (const fs::path& sub : *listed) {
    const std::string name = sub.filename().native();
    if (!utils::is_valid_utf8(name) || (name != ".minecraft" && name != "minecraft")) continue;
    if (co_await holds_instances(app, sub)) co_return sub.native();
  }
  co_return std::string();
}

}  // namespace olvex::lib::settings
