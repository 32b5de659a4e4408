#include "instance/helpers/loader/loader_setup.hpp"

#include "instance/helpers/loader/loader_installers.hpp"
#include "instance/models/instance_error.hpp"
#include "instance/version/version_files.hpp"
#include "shell/app_handle.hpp"

namespace olvex::instance::helpers::loader {

namespace fs = std::filesystem;

ModLoaderStatus initial_loader_status(ModLoaderType type) noexcept {
  return type == ModLoaderType::Unknown || type == ModLoaderType::Fabric ? ModLoaderStatus::Installed
                                                                          : ModLoaderStatus::NotDownloaded;
}

boost::asio::awaitable<utils::Result<void, utils::OlvexError>> install_mod_loader(
    shell::AppHandle app, LoaderSetUp setup, version::McClientInfo& client, std::vector<tasks::PTaskParam>& downloads) {
  const ModLoaderType type = setup.loader.loader_type;
  if (type == ModLoaderType::Fabric) co_return co_await fabric_installer(app, std::move(setup), client, downloads);
  if (type == ModLoaderType::Forge || type == ModLoaderType::NeoForge) {
    const auto* installers = app.try_state<LoaderInstallers>();
    const InstallerDownloadQueuer* queue = nullptr;
    if (installers != nullptr) {
      queue = type == ModLoaderType::Forge ? &installers->forge_installer_download
                                           : &installers->neoforge_installer_download;
    }
    // Without the loader's installer built in there is no way to install it.
    if (queue == nullptr || !*queue) co_return utils::fail(utils::OlvexError(InstanceError::UnsupportedModLoader));
    const std::optional<fs::path> version_json = std::move(setup.version_json);
    auto queueing = (*queue)(app, std::move(setup.libraries), std::move(setup.sources), std::move(setup.game_version),
                             std::move(setup.loader), downloads);
    auto queued = co_await std::move(queueing);
    if (!queued || !version_json) co_return queued;
    auto staging = version::stage_version_json(version::write_client_info_pretty(client), *version_json);
    auto staged = co_await std::move(staging);
    if (!staged) co_return utils::fail(utils::OlvexError(staged.error().to_string()));
    auto committing = version::commit_version_json(std::move(*staged));
    auto committed = co_await std::move(committing);
    if (!committed) co_return utils::fail(utils::OlvexError(committed.error().to_string()));
    co_return utils::ok;
  }
  co_return utils::fail(utils::OlvexError(InstanceError::UnsupportedModLoader));
}

}  // namespace olvex::instance::helpers::loader
