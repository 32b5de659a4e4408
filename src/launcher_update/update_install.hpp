#pragma once
// Installing a downloaded update. The file in the download cache folder is never run itself:
// it is staged (update_staging.hpp) against the digest its offer named, and only that copy
// runs. Portable build: the copy is "<exe>.olvex-update-new" and "update.sh" (in the
// application cache folder) swaps it in once the launcher has ended; installer build: the copy
// goes into a private folder of the application cache folder and is started. With `restart`
// the launcher then asks to exit with code 0; after any failure it keeps running. A later
// installation in the same run takes the place of an earlier one (its waiting script is ended),
// and every started process is reaped once it ends (script_watch.hpp).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_update {

// The installer's private folder under the application cache folder.
inline constexpr std::string_view kInstallerFolderName = "launcher-installer";

struct InstallPlan {
  std::filesystem::path downloaded;
  std::filesystem::path executable;
  std::filesystem::path app_cache_dir;
  bool is_portable = false;
  bool restart = false;
  long pid = 0;
  // The digest the offer named for the file; none: the file cannot be installed.
  std::optional<std::string> sha256;
  // Portable build: called once the copy is staged, before the script is written; ends the
  // script an earlier installation of this run left waiting, whose copy this one has replaced.
  std::function<void()> on_staged;
};

// What an installation started: the process, or none when nothing was to be started.
utils::Result<std::optional<long>, utils::OlvexError> run_install(const InstallPlan& plan,
                                                                  utils::FileOps& ops = utils::system_file_ops());

// The command.
boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_launcher_update(
    const shell::AppHandle& app, std::string downloaded_filename, bool restart);

}  // namespace olvex::launcher_update
