#pragma once
// The set-up row of the launcher configuration: load "olvex.conf.json" (migrating the legacy
// file first when it is missing, keeping an unreadable file aside), normalise, save at once,
// and hand the record over to be registered as managed state.

#include <cstdint>
#include <filesystem>

#include "launcher_config/config_file.hpp"
#include "launcher_config/launcher_config.hpp"
#include "launcher_config/normalise.hpp"
#include "utils/file_ops.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::platform {
class AppPaths;
}
namespace olvex::shell {
class AppHandle;
}

namespace olvex::launcher_config {

struct SetupConfig {
  LauncherConfig config;
  LoadOrigin origin = LoadOrigin::Defaults;
  std::filesystem::path config_path;
  std::filesystem::path backup_path;  // set when an unreadable file was kept aside
  NormaliseContext normalise;         // what a restore normalises with during this run
};

// Fails with the text of the normalisation or of the first save; set-up cannot go on without
// either. `now_unix_seconds` names the backup of an unreadable file.
utils::Result<SetupConfig, utils::OlvexError> load_launcher_config_for_setup(
    const ConfigLocation& location, const NormaliseContext& context, std::int64_t now_unix_seconds,
    utils::FileOps& ops = utils::system_file_ops());

// The same for the running process: the location from the portable flag, the executable's
// folder and `app_data_dir` (APP_DATA_DIR), the context from the process and its paths.
utils::Result<SetupConfig, utils::OlvexError> load_launcher_config_for_setup(const platform::AppPaths& paths,
                                                                           const std::filesystem::path& app_data_dir);

// The context of the running launcher: its executable, the Linux profile, the XDG folders of
// `paths`, the home folder as the official launcher's base, the system's version text.
NormaliseContext normalise_context_for_process(const platform::AppPaths& paths,
                                               const std::filesystem::path& app_data_dir, bool portable);

// What the configuration commands need besides the record: the file they save to and the
// context a restore normalises with. Registered in the managed state beside the record, fixed
// for the run.
struct LauncherConfigSite {
  std::filesystem::path config_path;
  NormaliseContext normalise;
};

// Registers the loaded record (behind its mutex) and its site as managed state.
void manage_launcher_config(const shell::AppHandle& app, SetupConfig loaded);

}  // namespace olvex::launcher_config
