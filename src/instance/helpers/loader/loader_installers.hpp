#pragma once
// The installers of the loaders that install in steps (Forge, NeoForge, OptiFine), as one
// managed-state record of slots that the installer modules fill at set-up. Their callers (the
// instance refresh resuming an install that never got going, the prepare command, the loader
// set-up queueing an installer jar) reach them only through these slots; an empty slot is an
// installer that is not built, and a record that is not registered leaves pending installs
// exactly as they are.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "instance/models/instance.hpp"
#include "instance/version/client_info.hpp"
#include "tasks/net/download_source.hpp"
#include "tasks/task_records.hpp"
#include "utils/olvex_error.hpp"
#include "utils/result.hpp"

namespace olvex::shell {
class AppHandle;
}

namespace olvex::instance::helpers::loader {

// Prepares the install for the instance and hands its downloads to the task system as task
// groups; answers success or an error's text.
using LoaderInstaller = std::function<boost::asio::awaitable<utils::Result<void, std::string>>(
    shell::AppHandle app, Instance instance, tasks::net::SourcePriority sources, version::McClientInfo client)>;

// Appends the download of the loader's installer jar to `downloads` (to its place under
// `libraries`): the first step of a Forge or NeoForge set-up. Arguments: the libraries folder,
// the source order, the game version, the loader record (kind and version).
using InstallerDownloadQueuer = std::function<boost::asio::awaitable<utils::Result<void, utils::OlvexError>>(
    shell::AppHandle app, std::filesystem::path libraries, tasks::net::SourcePriority sources,
    std::string game_version, ModLoader loader, std::vector<tasks::PTaskParam>& downloads)>;

// Rewrites the jar at the path without its "META-INF/mods.toml" (so that a loader does not take
// the OptiFine library for a mod); answers success or an error's text.
using JarRewrite = std::function<utils::Result<void, std::string>(const std::filesystem::path& jar)>;

struct LoaderInstallers {
  LoaderInstaller forge;     // Forge and LegacyForge
  LoaderInstaller neoforge;
  LoaderInstaller optifine;
  InstallerDownloadQueuer forge_installer_download;
  InstallerDownloadQueuer neoforge_installer_download;
  JarRewrite strip_jar_mods_toml;
};

enum class LoaderStep { ModLoader, OptiFine };

// Marks the step's install as begun: an install already downloading, installing or installed
// answers false (not to go on); otherwise the status becomes Downloading in `instance`, the
// record is saved and the answer is true. The OptiFine step needs the record's OptiFine. Fails
// with the save's text.
boost::asio::awaitable<utils::Result<bool, std::string>> persist_instance_for_loader(Instance& instance, LoaderStep step);

}  // namespace olvex::instance::helpers::loader
